// What the console front end shows: every status and message line with the time, the progress as a bar on a
// terminal or one line per 10 % otherwise, or, for scripts, one JSON object per line. Lines go to the log too.
#pragma once

#include <functional>
#include <string>

#include "engine/IProgress.h"

class CFrameLog;

class CConsoleReport : public IProgress {
public:
    CConsoleReport(bool json, CFrameLog* log);

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override { Text("message", text); }
    void ShowStatus(const wxString& text) override { Text("status", text); }
    void ShowVersion(const wxString& text) override { Text("version", "Carried OS: " + text); }
    void EnableStart(bool enable) override;
    void ShowDetails(const wxString& text) override;

    // A line of the front end's own: kind "note", or "error" for a reason it ends with.
    void Note(const std::string& text) { Line("note", text); }
    void Error(const std::string& text) { Line("error", text); }
    // The last line: the exit status and what it means. Nothing is shown after it.
    void Result(int status, const std::string& text);
    // The last error reported, without its "ERROR: ": the reason an update failed.
    const std::string& LastError() const { return m_lastError; }
    // Free-form output of a mode: a text line, or a ready JSON object.
    void Raw(const std::string& text, const std::string& json);

    // Called when the engine enables or disables the Update button.
    std::function<void(bool)> onEnableStart;

private:
    void Text(const char* kind, const wxString& text);
    void Line(const char* kind, const std::string& text);
    void Print(const std::string& line);
    void DrawBar();

    bool m_json;
    bool m_terminal;
    CFrameLog* m_log;
    int m_progress = -1;
    bool m_barShown = false;
    bool m_over = false;
    std::string m_lastError;
};

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
