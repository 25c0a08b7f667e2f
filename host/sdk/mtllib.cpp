// Material libraries and their files: "VORELMTL", a version word, then one
// chunk holding the material count and each material's own chunks. A load
// reads the whole file aside and replaces the library only when every
// material it announces has been read.
#include "host/sdk/mtllib.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/files.h"
#include "host/sdk/interface.h"

namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'E', 'L', 'M', 'T', 'L'};
constexpr uint32_t kVersion = 1;
enum : uint16_t { CH_LIBRARY = 0x0001, CH_COUNT = 0x0002, CH_MTL = 0x0010 };
// Far beyond any library a person keeps; a larger count is a damaged file.
constexpr uint32_t kMaxMaterials = 1u << 16;

bool ReadLibrary(const std::string& path, std::vector<Mtl*>& out, std::string& err) {
  const std::string corrupt = path + " is truncated or corrupt";
  if (vorel::host::PathExists(path) && !vorel::host::FileExists(path)) {
    err = path + " is not a material library: not a plain file";  // a pipe would block the read
    return false;
  }
  std::vector<uint8_t> chunks;
  if (!ReadChunkFile(vorel::host::NormalizePath(path), kMagic, kVersion, "a material library", "material library",
                     chunks, err))
    return false;
  ILoad l(std::move(chunks));
  if (!l.StructureValid() || l.OpenChunk() != IO_OK || l.CurChunkID() != CH_LIBRARY) {
    err = corrupt;
    return false;
  }
  // The count comes first: a file cut at a material's boundary still has a
  // sound structure, and must not load as a shorter library.
  uint32_t count = 0;
  bool ok = l.OpenChunk() == IO_OK && l.CurChunkID() == CH_COUNT && l.Read(&count, 4) == IO_OK &&
            count <= kMaxMaterials;
  if (ok) l.CloseChunk();
  IOResult res = IO_OK;
  while (ok && (res = l.OpenChunk()) == IO_OK) {
    if (l.CurChunkID() == CH_MTL) {
      Mtl* m = new Mtl();
      out.push_back(m);
      const Point3& c = m->diffuse;
      ok = m->Load(&l) == IO_OK && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
    }
    l.CloseChunk();
  }
  if (!ok || res != IO_END || out.size() != count) {
    for (Mtl* m : out) m->DeleteThis();
    out.clear();
    err = corrupt;
    return false;
  }
  return true;
}

}  // namespace

int MtlBaseLib::FindMtlByName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (mtls_[size_t(i)] && mtls_[size_t(i)]->GetName() == name) return i;
  return -1;
}

void MtlBaseLib::Add(Mtl* m) {
  if (m) ReplaceReference(Count(), m);
}

void MtlBaseLib::DeleteAll() {
  DeleteAllRefs();
  mtls_.clear();
}

void MtlBaseLib::SetReference(int i, RefTargetHandle rtarg) {
  if (i < 0) return;
  if (i >= Count()) mtls_.resize(size_t(i + 1), nullptr);
  mtls_[size_t(i)] = dynamic_cast<Mtl*>(rtarg);
}

int Interface::LoadMaterialLib(const char* name, MtlBaseLib* lib) {
  file_error_.clear();
  if (!name || !lib) {
    file_error_ = "no material library named";
    return 0;
  }
  std::vector<Mtl*> read;
  if (!ReadLibrary(name, read, file_error_)) return 0;
  lib->DeleteAll();
  for (Mtl* m : read) lib->Add(m);
  return 1;
}

int Interface::SaveMaterialLib(const char* name, MtlBaseLib* lib) {
  file_error_.clear();
  if (!name || !lib) {
    file_error_ = "no material library named";
    return 0;
  }
  const std::string path = name;
  ISave s;
  s.BeginChunk(CH_LIBRARY);
  s.BeginChunk(CH_COUNT);
  const uint32_t count = uint32_t(lib->Count());
  s.Write(&count, 4);
  s.EndChunk();
  for (int i = 0; i < lib->Count(); ++i) {
    s.BeginChunk(CH_MTL);
    if (Mtl* m = (*lib)[i]) m->Save(&s);
    s.EndChunk();
  }
  s.EndChunk();
  // Aside under a name of its own, so two writers never share a side file.
  return WriteChunkFile(vorel::host::NormalizePath(path), kMagic, kVersion, s, file_error_) ? 1 : 0;
}
