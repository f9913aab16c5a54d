#include "source/staging_store.h"

#include "platform/file_system.h"
#include "platform/png_writer.h"

namespace gifapi {

bool StagingStore::PrepareStaging(const std::u16string& videoPath) {
  tempFolder = platform::FolderOf(videoPath) + u"tempgif" + platform::PathSeparator();
  createdFolder = false;
  const platform::FileAttributes attributes = platform::PathAttributes(tempFolder);
  if (!attributes.exists || !attributes.isDirectory) {
    // Only a folder this store really made is its to remove: when another
    // conversion made it in the meantime, that one owns it.
    createdFolder = platform::MakeFolder(tempFolder);
  }
  return platform::PathAttributes(tempFolder).isDirectory;
}

std::optional<std::u16string> StagingStore::NewStagingFile() {
  if (tempFolder.empty()) return std::nullopt;
  return platform::CreateUniqueFile(tempFolder, u"tmp_");
}

bool StagingStore::SavePng(const std::u16string& path, const uint32_t* pixels, int32_t stride, int32_t width,
                           int32_t height) {
  ListStagedFile(path);
  return platform::WritePngRgb(path, pixels, stride, width, height);
}

void StagingStore::ListStagedFile(const std::u16string& path) {
  tempFiles.push_back(path);
  deleted_.push_back(false);
}

bool StagingStore::WriteStagedPng(const std::u16string& path, const std::vector<uint8_t>& png) {
  return !png.empty() && platform::WriteFileBytes(path, png);
}

void StagingStore::DeleteStagedFile(size_t index) {
  if (index >= tempFiles.size() || deleted_[index]) return;
  platform::RemoveFile(tempFiles[index]);
  deleted_[index] = true;
}

void StagingStore::CleanupStaging() {
  if (tempFolder.empty() || !platform::PathAttributes(tempFolder).isDirectory) return;
  deleted_.resize(tempFiles.size(), false);
  for (size_t i = 0; i < tempFiles.size(); ++i) {
    if (deleted_[i]) continue;
    const platform::FileAttributes attributes = platform::PathAttributes(tempFiles[i]);
    if (attributes.exists && !attributes.isDirectory) platform::RemoveFile(tempFiles[i]);
    deleted_[i] = true;
  }
  if (createdFolder) {
    platform::RemoveEmptyFolder(tempFolder);
    createdFolder = false;
  }
}

}  // namespace gifapi
