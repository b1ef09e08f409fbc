/*
 * Manages a bitmap's pixel memory: one block with the mip levels back to back, largest first. The
 * constructors fix level count and buffer size before anything allocates; a bitmap made without
 * data gets its block at the first lock. Access goes through lock() and unlock(), normally by a
 * LockGuard, and ending a write bumps the change count that tells users of the pixels to refresh.
 */
#include "qv_Bitmap.h"

#include <cstring>

#include "ozm_Error.h"
#include "ozm_Memory.h"
#include "qv_Throw.h"

namespace qv {

namespace {

bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

DuplicatorRegistration g_bitmapCopy(O3D_Bitmap, &copyObject<BitmapImpl>);

}  // namespace

BitmapImpl::BitmapImpl(int32_t format, int32_t width, int32_t height) : ImageBaseImpl(format, width, height) {
  calcNumMipLevelsAndSize();
}

BitmapImpl::BitmapImpl(int32_t format, int32_t width, int32_t height, const uint8_t* imageData, int32_t dataSize)
    : ImageBaseImpl(format, width, height) {
  QV_REQUIRE(imageData, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!imageData"));
  // Just the base level is required and copied; surplus input is ignored.
  int32_t expectedImageSize = levelSize(getImageFormat(), width, height);
  QV_REQUIRE(dataSize >= expectedImageSize, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("dataSize < expectedImageSize"));
  calcNumMipLevelsAndSize();
  allocateOrThrow();
  std::memcpy(m_pixels, imageData, size_t(expectedImageSize));
  // The lower levels are derived by the mipmap generator, which comes
  // with the image loaders; until then they hold what the heap gave.
}

BitmapImpl::BitmapImpl(const BitmapImpl* source)
    : ImageBaseImpl(source), m_bufferSize(source->m_bufferSize), m_mipLevelCount(source->m_mipLevelCount) {
  // A source whose buffer was disposed gives a copy without one: its next
  // lock allocates, as for the source.
  if (source->m_pixels != nullptr) {
    // Sized by m_bufferSize, which the initialiser list has already copied; the copy then takes in
    // the lower levels too.
    allocateOrThrow();
    std::memcpy(m_pixels, source->m_pixels, size_t(m_bufferSize));
  }
}

BitmapImpl::~BitmapImpl() { ozm_free_impl(m_pixels); }

void BitmapImpl::calcNumMipLevelsAndSize() {
  int32_t id = getImageFormat();
  if (hasNoMipmapsFlag() || !isPowerOfTwo(m_width) || !isPowerOfTwo(m_height)) {
    m_mipLevelCount = 1;
    m_bufferSize = levelSize(id, m_width, m_height);
    return;
  }
  int32_t levels = 0;
  int64_t total = 0;
  int32_t w = m_width;
  int32_t h = m_height;
  // Halves each side down to 1 and stops at 1x1: 8x2 gives 8x2, 4x1, 2x1 and 1x1, so four levels.
  // The sum is kept in 64 bits so that it can't overflow before the cap.
  for (;;) {
    total += levelSize(id, w, h);
    ++levels;
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  m_mipLevelCount = uint8_t(levels);
  m_bufferSize = total > INT32_MAX ? INT32_MAX : int32_t(total);
}

int32_t BitmapImpl::levelOffset(int32_t level) const {
  int32_t offset = 0;
  // Adds up the levels before the wanted one: in an 8x2 bitmap, level 2 starts after the 8x2 and
  // 4x1 levels. A level past the last gives the end of the chain.
  for (int32_t i = 0; i < level && i < m_mipLevelCount; ++i) {
    int32_t w = m_width >> i;
    int32_t h = m_height >> i;
    offset += levelSize(getImageFormat(), w > 0 ? w : 1, h > 0 ? h : 1);
  }
  return offset;
}

void BitmapImpl::allocateOrThrow() {
  uint8_t* pixels = m_bufferSize > 0 ? static_cast<uint8_t*>(ozm_alloc_impl(uint32_t(m_bufferSize))) : nullptr;
  QV_REQUIRE(pixels != nullptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             withMessage("Couldn't allocate memory for pixel buffer"));
  // The old block is freed once the new one exists, so a failed allocation leaves the bitmap as it
  // was. Old pixels are not carried over.
  ozm_free_impl(m_pixels);
  m_pixels = pixels;
}

int32_t BitmapImpl::allocateBuffer() {
  allocateOrThrow();
  return m_bufferSize;
}

void BitmapImpl::touch() {
  if (m_pixels != nullptr) return;
  allocateOrThrow();
  // A fresh buffer means new contents, so it counts as a change even if the lock that caused it is
  // for reading.
  bumpChangeCount();
}

uint8_t* BitmapImpl::lock(LockMode mode) {
  touch();
  QV_REQUIRE(!m_isLocked, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("m_isLocked"));
  m_lockMode = mode;
  m_isLocked = 1;
  return m_pixels;
}

void BitmapImpl::unlock() {
  if (!m_isLocked) return;
  // Bumped at the end of the write, when the pixels are complete. A repeated unlock returns above
  // and counts nothing.
  if (m_lockMode == WRITE || m_lockMode == WRITE_BASE_LEVEL) bumpChangeCount();
  m_isLocked = 0;
}

void BitmapImpl::set(const uint8_t* data, int32_t size) {
  QV_REQUIRE(data, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!data"));
  int32_t imageSize = levelSize(getImageFormat(), m_width, m_height);
  QV_REQUIRE(size >= imageSize, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("size < imageSize"));
  // Throws if the bitmap is already locked. The guard's destructor bumps the change count after
  // the copy.
  LockGuard guard(boost::intrusive_ptr<BitmapImpl>(this), WRITE_BASE_LEVEL);
  std::memcpy(guard.pixels(), data, size_t(imageSize));
}

void BitmapImpl::disposeBuffer() {
  ozm_free_impl(m_pixels);
  // m_bufferSize and the change count stay, so the next lock can allocate the same size again.
  m_pixels = nullptr;
}

BitmapImpl::LockGuard::LockGuard(const boost::intrusive_ptr<BitmapImpl>& bitmap, LockMode mode) : m_bitmap(bitmap) {
  // If lock() throws, this guard's destructor never runs, so a lock held by someone else is not
  // released.
  if (m_bitmap) m_pixels = m_bitmap->lock(mode);
}

BitmapImpl::LockGuard::~LockGuard() {
  if (m_bitmap) m_bitmap->unlock();
}

}  // namespace qv
