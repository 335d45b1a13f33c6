#pragma once
// A mount namespace of a test's own, for a forked child that mounts what it
// needs (a small disk, a drive that goes away): what it mounts is seen by it
// alone and goes with it.

namespace norvik::test {

// Puts the calling process in a new mount namespace (inside a new user
// namespace where it may not make one otherwise), every mount private;
// false where the system allows no such namespace.
bool enter_own_mount_namespace();

}  // namespace norvik::test
