#pragma once

class AppRestart {
public:
    virtual ~AppRestart() = default;
    // Starts the program anew and ends this process.
    virtual void restart() = 0;
};
