// Keeps the computer from sleeping while an update runs; a sleeping computer would cut the instrument off in the
// middle of writing its flash. Each platform supplies the operations in a file of its own.
#pragma once

class CSleepBlock {
public:
    CSleepBlock() = default;
    CSleepBlock(const CSleepBlock&) = delete;
    CSleepBlock& operator=(const CSleepBlock&) = delete;
    ~CSleepBlock() { Release(); }

    // Asks the system to stay awake until Release. The caller never waits for the system: where the answer comes
    // later, it arrives through the main loop of the thread that asked. Asking again while a request is held or on
    // its way keeps the one request. A system that refuses, or that has nobody to ask, leaves the block unheld and
    // says nothing: the update works without it.
    void Hold(const char* who, const char* why);
    // Lets the system sleep again; a request still on its way is withdrawn as soon as its answer arrives.
    void Release();
    bool IsHeld() const { return m_handle >= 0; }
    // True while a request waits for the system's answer.
    bool IsAsking() const { return m_asking != nullptr; }
    // Takes in the answers that have arrived, for a thread whose main loop is not the system's own (the console's):
    // it calls this now and then, without waiting.
    static void DeliverAnswers();

private:
    struct Request; // a request on its way, as the platform keeps it

    int m_handle = -1; // the platform's token for the request
    Request* m_asking = nullptr;
};
