// References from one scene file to others: reading the three reference
// objects, and taking over the objects of a reader that loaded the named
// file.
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_SceneFormat.h"
#include "qv_Serializer.h"

namespace qv {

namespace {

namespace xfmt = sceneformat;

}  // namespace

int32_t SerializerImpl::readExternalReference(uint8_t type, InputStream* is) {
  // Only the second section may hold references, and only when the header
  // announced them.
  QV_REQUIRE(m_sectionsDone == 1 && m_hasExternalReferences, KW_OZM_EXCEPTION_IO, atPlace());
  ozm_BasicString<char> name;
  is->readString(&name);
  QV_REQUIRE(m_xrefName.replace(0, m_xrefName.size(), name.data(), name.length()), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("!ptr"));
  if (type == xfmt::kExternalImageReference) m_xrefImageFlags = is->readUInt32();
  if (type == xfmt::kExternalObjectReference) {
    const uint32_t count = is->readUInt32();
    // Each id takes four bytes of the body: a count beyond them can never
    // be read and is refused before the list is sized.
    QV_REQUIRE(count <= uint32_t(is->available()) / 4u, KW_OZM_EXCEPTION_IO, atPlace());
    QV_REQUIRE(m_xrefUserIds.resize(int32_t(count), 0), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
    for (uint32_t i = 0; i < count; ++i) m_xrefUserIds[int32_t(i)] = is->readUInt32();
  }
  m_externalReferenceSeen = true;
  switch (type) {
    case xfmt::kExternalReference: m_xrefKind = 0; return EXTERNAL_REFERENCE;
    case xfmt::kExternalImageReference: m_xrefKind = 1; return EXTERNAL_REFERENCE;
    default:
      m_xrefKind = 2;
      if (m_xrefName.size() != 0) return EXTERNAL_REFERENCE;
      // Objects by id with no file name come from the caller's objects.
      resolveXrefObjects(m_callerObjects, nullptr);
      m_xrefKind = 0;
      return 0;
  }
}

const char* SerializerImpl::getXrefURL() {
  if (m_xrefName.size() == 0) return "";
  if (m_xrefName[m_xrefName.size() - 1] != 0)
    QV_REQUIRE(m_xrefName.append(char(0)), KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  return m_xrefName.data();
}

int32_t SerializerImpl::getXrefName(char* buffer, int32_t length) const {
  int32_t nameLength = m_xrefName.size();
  if (nameLength > 0 && m_xrefName[nameLength - 1] == 0) --nameLength;
  if (buffer != nullptr && length > 0)
    std::memcpy(buffer, m_xrefName.data(), size_t(length < nameLength ? length : nameLength));
  return nameLength;
}

bool SerializerImpl::fileInHistory(const char*) const { return false; }

const ozm_Vector<UserParameter>* SerializerImpl::userParametersOf(const QVBaseImpl* object) const {
  for (int32_t i = 0; i < m_userParameters.size(); ++i)
    if (m_userParameters[i].object.get() == object) return &m_userParameters[i].params;
  return nullptr;
}

void SerializerImpl::resolveXrefs(SerializerImpl& loaded) {
  if (m_xrefKind == 0 || m_xrefKind == 1) {
    boost::intrusive_ptr<QVBaseImpl> object = loaded.getLoaded(xfmt::kFirstObjectIndex);
    addLoaded(object);
    const ozm_Vector<UserParameter>* params = loaded.userParametersOf(object.get());
    if (params != nullptr) addUserParameters(object, *params);
  } else if (m_xrefKind == 2) {
    resolveXrefObjects(loaded.m_loaded, &loaded);
  } else {
    fail(KW_OZM_EXCEPTION_IO, atPlace(), __FILE__, __LINE__);
  }
  m_xrefKind = 0;
}

void SerializerImpl::resolveXrefObjects(const ozm_Vector<boost::intrusive_ptr<QVBaseImpl>>& roots,
                                        const SerializerImpl* store) {
  for (int32_t i = 0; i < m_xrefUserIds.size(); ++i) {
    boost::intrusive_ptr<QVBaseImpl> found;
    for (int32_t r = 0; r < roots.size() && !found; ++r) found = roots[r]->find(int32_t(m_xrefUserIds[i]));
    if (!found) continue;
    addLoaded(found);
    const ozm_Vector<UserParameter>* params = store != nullptr ? store->userParametersOf(found.get()) : nullptr;
    if (params != nullptr) addUserParameters(found, *params);
  }
}

}  // namespace qv
