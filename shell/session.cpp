#include "shell/session.h"

namespace shell::session {

SessionState state;

void reset() { state = SessionState{}; }

}  // namespace shell::session
