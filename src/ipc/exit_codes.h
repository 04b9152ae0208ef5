// Exit codes at the process boundary, shared by every elevated mode and read
// back by the window.
#pragma once

namespace uxa {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadOrder = 2;
inline constexpr int kExitNoEvents = 3;

}  // namespace uxa
