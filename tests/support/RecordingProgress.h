// A progress sink that keeps every call, in order, as one line of text each.
#pragma once

#include <string>
#include <vector>

#include "app/IProgress.h"

class CRecordingProgress : public IProgress {
public:
    void SetProgress(int percent) override { Add("progress", std::to_string(percent)); }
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
    // The texts shown in the status line (messages and status both land there).
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const std::string& call : calls)
            for (const char* kind : {"message: ", "status: "})
                if (call.rfind(kind, 0) == 0)
                    texts.push_back(call.substr(std::string(kind).size()));
        return texts;
    }
    std::string LastText() const
    {
        const std::vector<std::string> texts = Texts();
        return texts.empty() ? std::string() : texts.back();
    }

    std::vector<std::string> calls;

private:
    void Add(const char* kind, const wxString& text) { calls.push_back(std::string(kind) + ": " + text.ToStdString()); }
};
