/*
 * Pairs each storage subsystem's identifier with the functions that start and stop it. The
 * functions are only handed over here, not called, so this registration must come before anything
 * that starts these subsystems through the table.
 */
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/compressed_streams.h"
#include "runtime/storage/crypto.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/secure_storage.h"
#include "runtime/storage/sockets.h"

namespace k7r {

void registerStorageSubsystems() {
  setSubsystemOperations(kSubsystemFile, {initFile, terminateFile});
  setSubsystemOperations(kSubsystemCompression, {initCompression, terminateCompression});
  setSubsystemOperations(kSubsystemCrypto, {initCrypto, terminateCrypto});
  setSubsystemOperations(kSubsystemSecureStorage, {initSecureStorage, terminateSecureStorage});
  setSubsystemOperations(kSubsystemSocket, {initSocket, terminateSocket});
}

}  // namespace k7r
