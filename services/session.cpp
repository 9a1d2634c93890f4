#include "services/session.h"

namespace services::session {

SessionState state;

void reset() { state = SessionState{}; }

}  // namespace services::session
