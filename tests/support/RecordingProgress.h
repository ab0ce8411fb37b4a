// A progress sink that keeps every call, in order, as one line of text each.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/IProgress.h"

class CRecordingProgress : public IProgress {
public:
    void SetProgress(int percent) override
    {
        Add("progress", std::to_string(percent));
        if (stamp)
            stampedProgress.emplace_back(percent, stamp());
    }
    void ShowMessage(const wxString& text) override { Add("message", text); }
    void ShowStatus(const wxString& text) override { Add("status", text); }
    void ShowVersion(const wxString& text) override { Add("version", text); }
    void EnableStart(bool enable) override { Add("start", enable ? "on" : "off"); }
    void ShowDetails(const wxString& text) override { Add("details", text); }

    // The calls of one kind, in order.
    std::vector<std::string> Of(const std::string& kind) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(kind + ": ", 0) == 0)
                found.push_back(call.substr(kind.size() + 2));
        return found;
    }
    // What reached the status line, as "message: ..." or "status: ...", in order.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> reports;
        for (const std::string& call : calls)
            if (call.rfind("message: ", 0) == 0 || call.rfind("status: ", 0) == 0)
                reports.push_back(call);
        return reports;
    }
    std::string LastReport() const
    {
        const std::vector<std::string> reports = Reports();
        return reports.empty() ? std::string() : reports.back();
    }

    std::vector<std::string> calls;
    // When set, each progress value is kept with what this returns at that moment.
    std::function<size_t()> stamp;
    std::vector<std::pair<int, size_t>> stampedProgress;

private:
    void Add(const char* kind, const wxString& text) { calls.push_back(std::string(kind) + ": " + text.ToStdString()); }
};
