// Keeps the computer from sleeping while an update runs; a sleeping computer would cut the instrument off in the
// middle of writing its flash. Each platform supplies the two operations in a file of its own.
#pragma once

class CSleepBlock {
public:
    CSleepBlock() = default;
    CSleepBlock(const CSleepBlock&) = delete;
    CSleepBlock& operator=(const CSleepBlock&) = delete;
    ~CSleepBlock() { Release(); }

    // Asks the system to stay awake until Release. Asking again while held keeps the one request. A system that
    // refuses, or that has nobody to ask, leaves the block unheld and says nothing: the update works without it.
    void Hold(const char* who, const char* why);
    void Release();
    bool IsHeld() const { return m_handle >= 0; }

private:
    int m_handle = -1; // the platform's token for the request
};
