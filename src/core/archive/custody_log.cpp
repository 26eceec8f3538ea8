#include "archive/custody_log.h"

namespace lyr {
Result<CustodyLog> CustodyLog::Open(const std::string& folder) { return CustodyLog(folder + "/custody.log"); }
Status CustodyLog::Append(const CustodyEntry&) { return {}; }
std::string CustodyLine(const CustodyEntry&) { return {}; }
std::string JsonQuote(const std::string& text) { return text; }
std::string UtcTimestampNow() { return {}; }
}  // namespace lyr
