#include "burn/tool_process.h"

namespace lyr::burn {

ToolProcess::~ToolProcess() { Stop(); }

bool ToolProcess::Unreaped() const {
  for (int code : codes_)
    if (code < 0) return true;
  return false;
}

// The last command's code tells whether the pipeline did its work; when it
// succeeded, an earlier failure still means its input was cut short.
int ToolProcess::PipelineExitCode(int still_active) const {
  if (codes_.empty()) return still_active;
  if (codes_.back() != 0) return codes_.back();
  for (int code : codes_)
    if (code != 0) return code;
  return 0;
}

}  // namespace lyr::burn
