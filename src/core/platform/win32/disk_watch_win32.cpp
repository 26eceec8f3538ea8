/*
 * Reports when USB disks arrive or leave. Start registers a cfgmgr32 notification for disk
 * interfaces whose callback sets the change event; where that call is absent or fails, Wait
 * instead compares the USB disk listing once a second. Wait also returns on Wake from another
 * thread. Start must come before Wait, and Stop ends the notification before the object goes.
 */
#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <initguid.h>
#include <winioctl.h>

#include <vector>

#include "platform/disk_watch.h"
#include "platform/event.h"
#include "platform/trace.h"
#include "platform/usb_disks.h"

namespace lyr {
namespace {

constexpr std::chrono::milliseconds kListingPoll{1000};

// cfgmgr32's notification calls, looked up at run time: MinGW's headers do
// not declare them, and a system without them falls back to the listing.
using RegisterFn = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterFn = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  const FARPROC proc = module != nullptr ? ::GetProcAddress(module, name) : nullptr;
  // Casting through void (*)() keeps compilers from warning about casts between function types; a
  // null module or a missing name yields null.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// What the listing compares: which USB disks there are, on which numbers.
std::vector<std::string> Listing() {
  std::vector<std::string> names;
  // Pairing number and instance path makes a renumbered disk count as a change, and ListUsbDisks
  // sorts by number so equal sets compare equal.
  for (const UsbDisk& disk : ListUsbDisks({})) names.push_back(disk.dev + "=" + disk.instance_path);
  return names;
}

}  // namespace

class DiskWatch::Impl {
 public:
  Impl() : cfgmgr(::LoadLibraryW(L"cfgmgr32.dll")) {}
  ~Impl() {
    Stop();
    if (cfgmgr != nullptr) ::FreeLibrary(cfgmgr);
  }

  void Start() {
    // Drops an earlier registration, so Start can be called again.
    Stop();
    const auto reg = Lookup<RegisterFn>(cfgmgr, "CM_Register_Notification");
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = GUID_DEVINTERFACE_DISK;
    // The callback gets this as context, so the Impl must outlive the registration; the destructor
    // stops first for that reason.
    if (reg == nullptr || reg(&filter, this, &Impl::OnNotify, &notification) != CR_SUCCESS) {
      // Keeps Stop from unregistering a handle a failed call may have written.
      notification = nullptr;
      Trace("watcher: no disk notifications, polling the disk list\n");
      // The baseline the first poll compares against.
      listing = Listing();
      polling = true;
    }
  }

  void Stop() {
    if (notification != nullptr) {
      // Returns once a callback under way has ended.
      if (const auto unreg = Lookup<UnregisterFn>(cfgmgr, "CM_Unregister_Notification")) unreg(notification);
      notification = nullptr;
    }
    polling = false;
    // Clears a change signaled before Stop, so the next Wait does not return for it.
    change.ResetEvent();
  }

  static DWORD CALLBACK OnNotify(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                 PCM_NOTIFY_EVENT_DATA, DWORD) {
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ||
        action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
      static_cast<Impl*>(context)->change.Set();
    return ERROR_SUCCESS;
  }

  bool ListingChanged() {
    std::vector<std::string> now = Listing();
    if (now == listing) return false;
    listing = std::move(now);
    return true;
  }

  HMODULE cfgmgr;
  HCMNOTIFICATION notification = nullptr;
  bool polling = false;
  std::vector<std::string> listing;
  Event wake{Event::Reset::Auto};
  Event change{Event::Reset::Auto};  // set by the notification callback
};

DiskWatch::DiskWatch(std::string) : impl_(std::make_unique<Impl>()) {}
DiskWatch::~DiskWatch() = default;

// Always usable: without notifications the listing is polled.
bool DiskWatch::Usable() const { return true; }
void DiskWatch::Wake() { impl_->wake.Set(); }
void DiskWatch::ClearWakes() { impl_->wake.ResetEvent(); }
void DiskWatch::StartMonitor() { impl_->Start(); }
void DiskWatch::StopMonitor() { impl_->Stop(); }

// True on a wake, a notified change or a changed listing; false once the timeout is spent; a
// negative timeout waits without end.
bool DiskWatch::Wait(std::chrono::milliseconds timeout) {
  for (;;) {
    std::chrono::milliseconds slice = timeout;
    // While polling, the wait is cut into slices of at most a second: a 2500 ms timeout waits
    // 1000, 1000 and 500 ms, checking the listing after each.
    if (impl_->polling && (slice.count() < 0 || slice > kListingPoll)) slice = kListingPoll;
    if (WaitAny({&impl_->wake, &impl_->change}, slice) >= 0) return true;
    if (impl_->polling && impl_->ListingChanged()) return true;
    if (timeout.count() >= 0) {
      timeout -= slice;
      if (timeout.count() <= 0) return false;
    }
  }
}

}  // namespace lyr
