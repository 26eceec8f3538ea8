/*
 * Copies one recording from the recorder into a local file. ExportRecording creates a PartialFile
 * for the target. WriteCopy writes the header from ExportHeader and then the data piece by piece
 * through a PieceAlignedWriter, reporting progress and checking for cancel. The side file is
 * committed to the target name only when complete. A read or write failure keeps the side file,
 * and a cancel lets it be removed. With output_sha1, the committed file is then hashed and its
 * digest written by WriteDigestFile. Every error is recorded in the CopyResult.
 */
#include "transfer/recording_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"
#include "recordings/export_headers.h"
#include "transfer/partial_file.h"
#include "transfer/sha1.h"

namespace lyr {
namespace {

constexpr uint32_t kPiece = PieceAlignedWriter::kPiece;

// Header and data into the partial file: Copied when it is complete, else
// why not (with the error in `result`).
CopyOutcome WriteCopy(RecorderLink& link, const RecordingRecord& record, const CopyOptions& options,
                      const ExportRequest& request, JobReporter& ui, PartialFile& file, CopyResult& result,
                      size_t* header_size) {
  PieceAlignedWriter out(file.fd(), file.path());
  const std::vector<uint8_t> header = ExportHeader(record, options, request.header_name);
  *header_size = header.size();
  // A header failure stops before any data is read.
  if (Status put = out.Put(header.data(), header.size()); !put) {
    result.error = put.error();
    return CopyOutcome::WriteFailed;
  }
  const uint32_t length = record.DataSize();
  const double k = options.output_sha1 ? 50 : 100;  // the digest takes the other half of a file's share
  const double n = static_cast<double>(request.count);
  const double i = static_cast<double>(request.index);
  // Each read asks for a whole kPiece into Space(), but only want bytes are committed. For data
  // 2.5 pieces long, the reads start at 0, kPiece and 2*kPiece, and the last commits half a piece.
  for (uint64_t offset = 0; offset < length; offset += kPiece) {
    if (ui.CancelRequested()) return CopyOutcome::Cancelled;
    if (!link.ReadRecordingData(request.entry, static_cast<uint32_t>(offset), kPiece, out.Space())) {
      result.error =
          Error::Code(GetLastError(), "data of " + result.name + " at byte " + std::to_string(offset));
      (void)out.Finish();  // the .partial keeps everything that did come
      return CopyOutcome::ReadFailed;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, length - offset));
    if (Status put = out.Commit(want); !put) {
      result.error = put.error();
      return CopyOutcome::WriteFailed;
    }
    const double done = static_cast<double>(offset + want);
    if (!request.piece_status.empty()) ui.SetStatus(request.piece_status);
    ui.SetFileProgress(static_cast<int>(done * 100 / length));
    // With count 4, index 1 and SHA-1 on, halfway gives 25 + 0.5*50/4 = 31. The copy ends at 37.5,
    // and the digest carries progress on to 50.
    ui.SetProgress(static_cast<int>(i * 100 / n + done * k / length / n));
  }
  // A cancel after the last piece still discards the copy.
  if (ui.CancelRequested()) return CopyOutcome::Cancelled;
  if (Status finished = out.Finish(); !finished) {
    result.error = finished.error();
    return CopyOutcome::WriteFailed;
  }
  return CopyOutcome::Copied;
}

// Hashes the committed target file as it reads back from disk. Digest errors go into their own
// fields, so the outcome stays Copied.
void WriteDigest(const ExportRequest& request, JobReporter& ui, CopyResult& result) {
  Result<std::string> digest = DigestFileText(ui, result.paths.target, static_cast<uint32_t>(request.index),
                                              static_cast<uint32_t>(request.count));
  if (!digest) {
    result.digest_error = digest.error();
    return;
  }
  result.digest = std::move(digest).value();
  if (Status written = WriteDigestFile(result.paths.digest, result.digest); !written) {
    result.digest_error = written.error();
    return;
  }
  result.digest_written = true;
}

}  // namespace

// Raw copies have no header. The builder runs twice: first with a null buffer to learn the size,
// then to fill a buffer of that size. A size of 0 gives an empty vector.
std::vector<uint8_t> ExportHeader(const RecordingRecord& record, const CopyOptions& options,
                                  const std::string& file_name) {
  if (IsRawCopy(record, options)) return {};
  // MPEG layer 2 recordings follow mpeg_format, and all others follow pcm_format.
  const bool bwf = (record.IsMpegLayer2() ? options.mpeg_format : options.pcm_format) == ExportFormat::Bwf;
  uint32_t size = 0;
  auto build = [&](uint8_t* buffer) {
    return bwf ? BuildBwfHeader(record, buffer, &size, file_name, options.device_id)
               : BuildWaveHeader(record, buffer, &size, file_name);
  };
  build(nullptr);
  std::vector<uint8_t> header(size);
  if (size != 0) build(header.data());
  return header;
}

Status WriteDigestFile(const std::string& path, const std::string& text) {
  // The open is non-blocking and does not truncate, so a FIFO or device at the path neither blocks
  // nor gets emptied before the regular-file check.
  UniqueFd file(OpenFile(path, O_WRONLY | O_CREAT | kOpenNoFollow | kOpenNonBlocking, 0644));
  if (!file.valid()) {
    const int error = errno;
    // ELOOP comes from the no-follow open meeting a link.
    return Error::Os(error, error == ELOOP ? path + " (a symbolic link)" : path);
  }
  FileFacts facts;
  if (DescriptorFacts(file.get(), &facts) != 0) return Error::Os(errno, path);
  if (facts.kind != FileKind::Regular) return Error::Os(EINVAL, path + " (not a regular file)");
  Status written = TruncateDescriptor(file.get(), 0) == 0 ? Status{} : Status{Error::Os(errno, path)};
  if (written)
    written = WriteAll(file.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), path);
  if (written && !file.Close()) written = Error::Os(errno, path);
  // On any failure after opening, the file at path is removed.
  if (!written) RemoveFile(path);
  return written;
}

CopyResult ExportRecording(RecorderLink& link, const RecordingRecord& record, const CopyOptions& options,
                           const ExportRequest& request, JobReporter& ui) {
  CopyResult result;
  result.entry = request.entry;
  result.name = record.Name();
  result.paths = request.paths;
  // The bytes go to the partial file and take the target's name only once
  // complete, so a copy cut short never passes for a whole one.
  Result<PartialFile> created = PartialFile::Create(result.paths.target);
  if (!created) {
    result.outcome = CopyOutcome::CreateFailed;
    result.error = created.error();
    return result;
  }
  PartialFile& file = created.value();
  size_t header_size = 0;
  result.outcome = WriteCopy(link, record, options, request, ui, file, result, &header_size);
  if (result.outcome == CopyOutcome::Cancelled) return result;  // the partial file goes
  if (result.outcome == CopyOutcome::Copied) {
    // If the rename fails (for instance, the target exists and replace is false), the outcome
    // becomes WriteFailed.
    if (Status committed = file.Commit(request.replace); !committed) {
      result.outcome = CopyOutcome::WriteFailed;
      result.error = committed.error();
    }
  }
  if (result.outcome != CopyOutcome::Copied) {
    // After a read or write failure the side file stays on disk.
    file.Keep();
    return result;
  }
  // The header bytes plus the recording's data bytes.
  result.file_size = header_size + record.DataSize();
  if (options.output_sha1) WriteDigest(request, ui, result);
  return result;
}

}  // namespace lyr
