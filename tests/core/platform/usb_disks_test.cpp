// The pieces of the USB disk scan that need no USB disk: the instance path
// built from a disk's identification, its parsing on Windows, and telling
// two spellings of one device apart from different devices.
#include "platform/usb_disks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

TEST(UsbInstancePath, ParsesTheUsbMassStorageFormOnly) {
  struct Case {
    const char* path;
    bool ok;
    const char* vendor = "";
    const char* product = "";
    const char* revision = "";
    const char* serial = "";
  };
  const Case cases[] = {
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\\0123456789AB&0", true, "KVB", "BELVANIX", "1.00",
       "0123456789AB"},
      // Case as a registry value may spell it; an empty revision.
      {"UsbStor\\Disk&Ven_Dovra&Prod_Belvanix&Rev_\\X1&0", true, "Dovra", "Belvanix", "", "X1"},
      // An id Windows made up for a disk without a usable serial keeps its '&'s.
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\\7&2A4C6E2&0&0", true, "KVB", "BELVANIX", "1.00",
       "7&2A4C6E2&0"},
      {"SCSI\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\\4&1&0&000000", false},  // another bus (UAS, SATA)
      {"USBSTORE\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\\1&0", false},
      {"USBSTOR\\CDROM&VEN_KVB&PROD_BELVANIX&REV_1.00\\1&0", false},
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX\\1&0", false},  // no revision
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX&REV_1&X\\1&0", false},
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\\0123", false},  // no interface number
      {"USBSTOR\\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto disk = lyr::ParseUsbInstancePath(c.path);
    ASSERT_EQ(disk.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(disk->instance_path, c.path);
    EXPECT_EQ(disk->vendor, c.vendor);
    EXPECT_EQ(disk->product, c.product);
    EXPECT_EQ(disk->revision, c.revision);
    EXPECT_EQ(disk->serial, c.serial);
  }
}

TEST(UsbInstancePath, BuiltPathsCarryTheCleanedTextsAndParseBack) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* revision;
    const char* serial;
    const char* expected;
  };
  const Case cases[] = {
      {"KVB     ", "Belvanix        ", "1.00", "0123456789AB",
       "USBSTOR\\DISK&VEN_KVB&PROD_Belvanix&REV_1.00\\0123456789AB&0"},
      // Inner blanks and the separators become '_'.
      {" Big Co ", "A&B\\C,D", "", "S1", "USBSTOR\\DISK&VEN_Big_Co&PROD_A_B_C_D&REV_\\S1&0"},
      // Unusable serials give way to the USB device's name.
      {"KVB", "Belvanix", "1", "", "USBSTOR\\DISK&VEN_KVB&PROD_Belvanix&REV_1\\1-1.2&0"},
      {"KVB", "Belvanix", "1", "AB CD", "USBSTOR\\DISK&VEN_KVB&PROD_Belvanix&REV_1\\1-1.2&0"},
      {"KVB", "Belvanix", "1", "A&B", "USBSTOR\\DISK&VEN_KVB&PROD_Belvanix&REV_1\\1-1.2&0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const lyr::UsbDisk built = lyr::DescribeUsbDisk(c.vendor, c.product, c.revision, c.serial, "1-1.2");
    EXPECT_EQ(built.instance_path, c.expected);
    const auto parsed = lyr::ParseUsbInstancePath(built.instance_path);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->vendor, built.vendor);
    EXPECT_EQ(parsed->product, built.product);
    EXPECT_EQ(parsed->revision, built.revision);
    EXPECT_EQ(parsed->serial, built.serial);
  }
  // A serial longer than the system keeps is replaced too.
  EXPECT_EQ(lyr::DescribeUsbDisk("V", "P", "R", std::string(127, 'A'), "usb9").serial, "usb9");
  EXPECT_EQ(lyr::DescribeUsbDisk("V", "P", "R", std::string(126, 'A'), "usb9").serial, std::string(126, 'A'));
}

TEST(DeviceIdentity, TwoSpellingsOfOneFileAreOneDevice) {
  namespace fs = std::filesystem;
  lyr_test::TempDir dir;
  std::ofstream(dir / "disk.img") << "x";
  std::ofstream(dir / "other.img") << "x";
  const auto one = lyr::IdentifyDevice((dir / "disk.img").string());
  fs::create_directories(dir / "sub");
  const auto via_parent = lyr::IdentifyDevice((dir / "sub" / ".." / "disk.img").string());
  const auto other = lyr::IdentifyDevice((dir / "other.img").string());
  ASSERT_TRUE(one && via_parent && other);
  EXPECT_EQ(one.value().kind, lyr::DeviceIdentity::Kind::File);
  EXPECT_EQ(one.value().id, via_parent.value().id);
  EXPECT_NE(one.value().id, other.value().id);

  const auto folder = lyr::IdentifyDevice(dir.path().string());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder.value().kind, lyr::DeviceIdentity::Kind::Other);
  const auto missing = lyr::IdentifyDevice((dir / "missing.img").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error, ENOENT);
}

TEST(DeviceIdentity, FileSystemOfAFileIsNamed) {
  lyr_test::TempDir dir;
  std::ofstream(dir / "disk.img") << "x";
  EXPECT_FALSE(lyr::FileSystemTypeOf((dir / "disk.img").string()).empty());
  EXPECT_TRUE(lyr::FileSystemTypeOf((dir / "missing.img").string()).empty());
}

}  // namespace
