/*
 * Checks that the selected recorder and the disc in it can take a burn of required_bytes, asking
 * the user before anything is erased. CheckDisc tests in a fixed order: device, drive
 * capabilities, disc kind, the media the job allows, temporary folder space, then disc capacity,
 * blanking a rewritable disc when it is too full. It returns 1 when the burn can go on and 0
 * otherwise, and Refuse gives each error path its message and its 0. CancelWiring ties the
 * writer's cancel check to the reporter's for as long as the check runs.
 */
#include "burn/disc_check.h"

#include "platform/host_files.h"

namespace lyr::burn {
namespace {

constexpr const char* kErasePlusRw =
    "The disk is DVD+RW, Are you sure to ease the disk?\nIt won't be possible to recover the deleted data!";
constexpr const char* kEraseRewritable =
    "The disk is rewritable, Are you sure to ease the disk?\nIt won't be possible to recover the deleted "
    "data!";

// Always returns 0, so each caller can write `return Refuse(...)` and keep its own result.
int Refuse(JobReporter& ui, const char* text, MessageIcon icon) {
  // A cancelled check ends without a word: the cancel is reported by its owner.
  if (!ui.CancelRequested()) ui.Message(text, "Error", icon);
  return 0;
}

// The writer's waits of the check end with the check's cancel.
class CancelWiring {
 public:
  // The lambda holds a reference to `ui`, so the reporter must outlive this object.
  CancelWiring(BurnerTools& tools, JobReporter& ui) : tools_(tools) {
    tools_.SetCancelCheck([&ui] { return ui.CancelRequested(); });
  }
  // An empty function stops the tools from keeping a lambda that points at a reporter which may be
  // gone once CheckDisc returns.
  ~CancelWiring() { tools_.SetCancelCheck({}); }
  CancelWiring(const CancelWiring&) = delete;
  CancelWiring& operator=(const CancelWiring&) = delete;

 private:
  BurnerTools& tools_;
};

}  // namespace

int CheckDisc(BurnerTools& tools, uint32_t device, uint64_t required_bytes, bool cd_only,
              const std::string& temp_folder, JobReporter& ui, uint32_t* disc_kind) {
  if (device == kNoDevice) return Refuse(ui, "There is no CD Recorder available.", MessageIcon::Error);
  // Built after the device test, so the no-device refusal wires nothing; the destructor unwires on
  // every return below.
  const CancelWiring wiring(tools, ui);
  uint32_t read_caps = 0, write_caps = 0;
  if (tools.GetDriveCapabilities(device, &read_caps, &write_caps) != 0)
    return Refuse(ui, "The CD Recorder seleted is not working properly.", MessageIcon::Error);
  uint32_t kind = 0;
  uint64_t free_bytes = 0;
  if (tools.QueryDiscInfo(device, &kind, &free_bytes) != 0)
    return Refuse(ui, "Checking CD error.", MessageIcon::Error);
  // Written before any refusal on the kind, so the caller sees the kind that was found even when 0
  // is returned.
  if (disc_kind != nullptr) *disc_kind = kind;
  if (kind == 0) return Refuse(ui, "No disk or wrong disk.", MessageIcon::Warning);
  // The kind is tested as a bit set: a kind sharing no bit with the drive's write capabilities is
  // refused.
  if ((write_caps & kind) == 0)
    return Refuse(ui, "The disk is not writable by CD recorder selected.", MessageIcon::Warning);
  if (cd_only && (kind & kMediaCdKinds) == 0)
    return Refuse(ui, "The disk is not a CD-R or CD-RW.", MessageIcon::Warning);
  // Declining returns 0 with no message, since the user chose to stop.
  if (kind == MEDIA_DVDPLUSRW && !ui.Ask(kErasePlusRw, "Warning")) return 0;
  uint64_t free_space = 0;
  // A free-space query that fails counts the same as too little room.
  if (FreeSpace(temp_folder, &free_space) != 0 || free_space < required_bytes) {
    ui.Message("There is no enough place in disk store temporary files.", "Warning", MessageIcon::Warning);
    return 0;
  }
  // For example, 500 bytes required on a disc with 600 free returns 1 without blanking.
  if (required_bytes <= free_bytes) return 1;
  // DVD+RW is left out because the user was already asked about it above; such a disc that is too
  // full falls through to the refusal.
  if ((kind & kMediaRewritableKinds) != 0 && kind != MEDIA_DVDPLUSRW) {
    // The cancel is tested after the answer, so a cancel made while the question was open blanks
    // nothing.
    if (!ui.Ask(kEraseRewritable, "Warning") || ui.CancelRequested()) return 0;
    if (tools.BlankDisc(device, 0) != 0)
      return Refuse(ui, "The CD Recorder seleted is not working properly.", MessageIcon::Error);
    // Blanking changes the free space and may change the kind, so both are read again before the
    // final comparison.
    if (tools.QueryDiscInfo(device, &kind, &free_bytes) != 0)
      return Refuse(ui, "Checking CD error.", MessageIcon::Error);
    if (disc_kind != nullptr) *disc_kind = kind;
    if (required_bytes <= free_bytes) return 1;
  }
  return Refuse(ui, "There is no enough place in CD.", MessageIcon::Warning);
}

}  // namespace lyr::burn
