// The program-wide busy pointer as the application's override cursor.
//
// Qt keeps a stack of override cursors that must be popped once for every push; the program
// instead sets the pointer to a state (hourglass or default) any number of times. This keeps
// at most one override of its own on the stack, so any sequence of settings stays balanced.
#pragma once

namespace qtui {

class BusyPointer {
  public:
    BusyPointer() = default;
    ~BusyPointer();  // takes its override back
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    void Set(bool busy);
    bool Busy() const { return busy_; }

  private:
    bool busy_ = false;
};

}  // namespace qtui
