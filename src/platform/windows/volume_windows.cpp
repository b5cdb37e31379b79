// Reading a whole NTFS volume through its device, \\.\X:, for its file
// table. Only an elevated process may open a volume this way; any refusal
// or anything unexpected gives no volume, and the caller walks the folders.
#include "platform/windows/windows_common.h"

#include <winioctl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace hsc::platform {
namespace {

class VolumeHandle final : public RawVolume {
 public:
  VolumeHandle(HANDLE handle, std::uint32_t sector) : handle_(handle), sector_(sector) {}
  ~VolumeHandle() override { ::CloseHandle(handle_); }
  VolumeHandle(const VolumeHandle&) = delete;
  VolumeHandle& operator=(const VolumeHandle&) = delete;

  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    // A volume reads only whole sectors.
    if (offset % sector_ != 0 || size % sector_ != 0) return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 64 * 1024 * 1024));
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      if (!::ReadFile(handle_, out, want, &got, &at) || got != want) return false;
      out += got;
      offset += got;
      size -= got;
    }
    return true;
  }

 private:
  HANDLE handle_;
  std::uint32_t sector_;
};

// The drive letter of a path that is the root of a drive ("X:\", "\\?\X:\"),
// else 0: shares and folders a volume is mounted on are walked.
wchar_t drive_letter(const NativePath& path) {
  std::string p = path;
  if (p.rfind("\\\\?\\", 0) == 0) p = p.substr(4);
  if (p.size() < 2 || p[1] != ':') return 0;
  char letter = p[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return 0;
  if (p.find_first_not_of("\\/", 2) != std::string::npos) return 0;
  return static_cast<wchar_t>(letter);
}

}  // namespace

std::unique_ptr<RawVolume> open_ntfs_volume(const NativePath& path, NtfsLayout& layout, WholeVolume& why) {
  why = WholeVolume::NotLocal;
  wchar_t letter = drive_letter(path);
  if (letter == 0) return nullptr;
  std::wstring root{letter, L':', L'\\'};
  UINT type = ::GetDriveTypeW(root.c_str());
  if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) return nullptr;
  why = WholeVolume::NotNtfs;
  wchar_t file_system[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1) ||
      std::wstring(file_system) != L"NTFS") {
    return nullptr;
  }
  why = WholeVolume::NotAllowed;
  std::wstring device{L'\\', L'\\', L'.', L'\\', letter, L':'};
  HANDLE handle = ::CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;  // not elevated, most often
  why = WholeVolume::NoLayout;
  NTFS_VOLUME_DATA_BUFFER data{};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &data, sizeof data, &returned, nullptr) ||
      returned < sizeof data || data.BytesPerSector == 0 || data.BytesPerCluster == 0 ||
      data.MftStartLcn.QuadPart < 0 || data.TotalClusters.QuadPart < 0 ||
      static_cast<std::uint64_t>(data.MftStartLcn.QuadPart) > (~std::uint64_t{0} >> 1) / data.BytesPerCluster ||
      static_cast<std::uint64_t>(data.TotalClusters.QuadPart) > (~std::uint64_t{0} >> 1) / data.BytesPerCluster) {
    ::CloseHandle(handle);
    return nullptr;
  }
  why = WholeVolume::Opened;
  layout.bytes_per_sector = data.BytesPerSector;
  layout.bytes_per_cluster = data.BytesPerCluster;
  layout.bytes_per_record = data.BytesPerFileRecordSegment;
  layout.table_offset = static_cast<std::uint64_t>(data.MftStartLcn.QuadPart) * data.BytesPerCluster;
  layout.volume_bytes = static_cast<std::uint64_t>(data.TotalClusters.QuadPart) * data.BytesPerCluster;
  return std::make_unique<VolumeHandle>(handle, data.BytesPerSector);
}

}  // namespace hsc::platform
