#pragma once
// GDI+ is started once per process: every CGdiPlusSession holds a share of one start-up token;
// the first share starts GDI+ and the last one shuts it down. The theme table holds a share for
// the life of the program, so GDI+ runs before the first window and stops after the last.
namespace fw {

class CGdiPlusSession {
public:
    CGdiPlusSession();
    ~CGdiPlusSession();
    CGdiPlusSession(const CGdiPlusSession&) = delete;
    CGdiPlusSession& operator=(const CGdiPlusSession&) = delete;
    bool ok() const { return m_bOk; }

    // Whether GDI+ is running in this process (for tests).
    static bool IsRunning();

private:
    bool m_bOk = false;
};

}  // namespace fw
