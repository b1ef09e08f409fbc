#pragma once

#include <cstdint>

// The framework never unwinds: a failing operation records the name of an
// exception class here and returns a neutral value (null, 0, -1 or false).
// The first name raised stays pending; later raises change nothing, and
// nothing clears the slot implicitly. So "is anything pending" says only that
// something failed at some time: an operation that must know whether it
// failed itself takes a mark() at entry and asks raisedSince(mark) at its
// checkpoints. The slot is plain memory: framework objects belong to the main
// thread.
class com_Exception {
 public:
  static constexpr const char* ClassCastException = "java/lang/ClassCastException";
  static constexpr const char* NullPointerException = "java/lang/NullPointerException";
  static constexpr const char* IndexOutOfBoundsException = "java/lang/IndexOutOfBoundsException";
  static constexpr const char* StringIndexOutOfBoundsException = "java/lang/StringIndexOutOfBoundsException";
  static constexpr const char* ArrayIndexOutOfBoundsException = "java/lang/ArrayIndexOutOfBoundsException";
  static constexpr const char* IllegalArgumentException = "java/lang/IllegalArgumentException";
  static constexpr const char* IllegalStateException = "java/lang/IllegalStateException";
  static constexpr const char* ArithmeticException = "java/lang/ArithmeticException";
  static constexpr const char* OutOfMemoryError = "java/lang/OutOfMemoryError";
  static constexpr const char* Exception = "java/lang/Exception";
  static constexpr const char* NoSuchElementException = "java/util/NoSuchElementException";
  static constexpr const char* EOFException = "java/io/EOFException";
  static constexpr const char* IOException = "java/io/IOException";
  static constexpr const char* SecurityException = "java/lang/SecurityException";
  static constexpr const char* RecordStoreNotOpenException = "javax/microedition/rms/RecordStoreNotOpenException";
  static constexpr const char* InvalidRecordIDException = "javax/microedition/rms/InvalidRecordIDException";
  static constexpr const char* RecordStoreException = "javax/microedition/rms/RecordStoreException";
  static constexpr const char* RecordStoreNotFoundException = "javax/microedition/rms/RecordStoreNotFoundException";
  static constexpr const char* MediaException = "javax/microedition/media/MediaException";

  // Makes `name` pending unless something already is; returns `name`.
  static const char* raise(const char* name);
  // The message is not kept.
  static const char* raiseWithMessage(const char* name, const char* message);
  // Used as raiseFormatted(name) followed by formatMessage(format, value);
  // the formatted detail is not kept.
  static const char* raiseFormatted(const char* name);
  static void formatMessage(const char* format, int value);

  // Argument check shared by the calls that take `count` items from
  // `data + offset`: null data raises NullPointerException, a negative
  // offset or count IndexOutOfBoundsException. The caller only has a raw
  // pointer, so the end of the slice cannot be checked here. True when the
  // arguments pass.
  static bool checkSlice(const void* data, int32_t offset, int32_t count);

  static const char* getPending();
  static void clear();

  // Every raise counts, also those that leave an earlier name pending.
  using Mark = uint32_t;
  static Mark mark();
  // True when something was raised after `mark` was taken.
  static bool raisedSince(Mark mark);
};
