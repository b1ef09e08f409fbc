/* A test game that uses the runtime's storage, crypto and socket services
 * through its imports: secure storage, a SHA-1 digest, a UDP datagram to
 * itself on the loopback whose readable event comes at a yield, and the
 * socket-option extension. Each step reports its result in the log. */
#include "game_text.h"
#include "k7r_game.h"

static void sayText(const char* what, const char* text) {
  char line[200];
  char* end = appendText(line, "services: ");
  end = appendText(end, what);
  end = appendText(end, " ");
  appendText(end, text);
  writeDebugLine(line);
}

static void say(const char* what, int32_t value) {
  char number[12];
  appendNumber(number, value);
  sayText(what, number);
}

static volatile int32_t readableEvents;
static volatile int32_t eventHandle;

static int onReadable(int32_t handle, void* data, void* user) {
  (void)data;
  (void)user;
  eventHandle = handle;
  ++readableEvents;
  return 0;
}

typedef int32_t (*SetSocketOption)(int32_t handle, int32_t option, const void* value, uint32_t length);
typedef int32_t (*GetSocketOption)(int32_t handle, int32_t option, void* value, uint32_t* length);

int k7rGameEntry(int argument) {
  (void)argument;
  static const char block[10] = "0123456789";
  char back[10];
  say("store", putSecureData(block, sizeof block));
  say("read back", getSecureData(back, sizeof back));
  say("same block", memcmp(back, block, sizeof block) == 0);
  say("read shorter", getSecureData(back, 8));
  say("read shorter error", takeSecureStorageError());

  uint8_t digest[20];
  say("sha1", sha1Digest("abc", 3, digest));
  static const uint8_t abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                  0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  say("sha1 matches", memcmp(digest, abc, sizeof abc) == 0);

  int32_t receiver = createSocket(1, 0);
  int32_t sender = createSocket(1, 0);
  say("sockets", receiver != 0 && sender != 0);
  SocketAddress address;
  memset(&address, 0, sizeof address);
  address.address = 0x0100007F; /* 127.0.0.1 as the bytes lie in memory */
  say("bind", bindSocket(receiver, &address, 0));
  say("local address", getSocketLocalAddress(receiver, &address));
  say("port chosen", address.port != 0);
  say("callback", setSocketCallbackId3(receiver, (void*)onReadable, 0));
  say("sent", sendSocketTo(sender, "ping", 4, 0, &address));
  say("event before a yield", readableEvents);
  /* Full yields (10 ms and more) pump every time. */
  for (int round = 0; round < 500 && readableEvents == 0; ++round) yieldToRuntime(10);
  say("event at a yield", readableEvents > 0);
  say("event for the socket", eventHandle == receiver);
  char datagram[8];
  say("received", receiveSocket(receiver, datagram, sizeof datagram, 0));
  say("datagram matches", memcmp(datagram, "ping", 4) == 0);
  memset(&address, 0, sizeof address);
  address.address = 0x0100007F;
  address.port = 0x8813; /* 5000 in network order */
  sayText("formatted", formatSocketAddress(&address));

  void* options[2] = {0, 0};
  say("option extension", getExtension("k7rSocketOpt", options, sizeof options));
  int32_t on = 1;
  int32_t value = 0;
  uint32_t length = sizeof value;
  int32_t stream = createSocket(0, 0);
  say("set option", ((SetSocketOption)options[0])(stream, 1, &on, sizeof on));
  say("get option", ((GetSocketOption)options[1])(stream, 1, &value, &length));
  say("option set", value != 0);
  say("close", closeSocket(stream) | closeSocket(sender) | closeSocket(receiver));
  exitWithCode(7);
  return 0;
}
