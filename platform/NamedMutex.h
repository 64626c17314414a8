#pragma once
// A named mutex shared by the processes of one user: the first process to
// create the name holds it until it lets go or ends; later ones learn that it
// already existed. Used to keep a second copy of a program out.

#include <cstdint>
#include <string>

namespace platform {

class NamedMutex {
public:
    // Creates the mutex `name` (Linux: an flock()ed lock file of that name in
    // the user's runtime folder; Windows: CreateMutex, not initially owned).
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the mutex could neither be created nor opened.
    bool Valid() const { return valid_; }
    // True when another process already held the name; this object then holds
    // nothing.
    bool AlreadyExisted() const { return alreadyExisted_; }
    // Lets go of the mutex; another process can now create it.
    void Close();

private:
    std::intptr_t handle_ = -1;
    bool valid_ = false;
    bool alreadyExisted_ = false;
};

// The folder of the user's named mutexes (Linux: "$XDG_RUNTIME_DIR/vireon-mutex",
// else "/tmp/vireon-mutex-<uid>"; private to the user). Empty when it cannot be
// made safely, for example when another user owns it.
std::string MutexFolder();

}  // namespace platform
