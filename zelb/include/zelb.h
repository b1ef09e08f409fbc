/*
 * zelb.h - the TV platform library as the four programs see it.
 *
 * On the TV these functions come from the platform's own closed library.
 * Here they are served by our stand-in (library target `zelb`), which runs
 * on desktop Linux with an X11 window or headless. One header serves all
 * four programs: where programs pass different arguments to the same call,
 * the wider form is declared.
 *
 * Results: 0 is success. The stand-in answers failures with
 *   ZELB_ERR_FAILED        (-1) the call is not allowed in the current state
 *                               (e.g. before ZELB_SYSTEM_Initialize)
 *   ZELB_ERR_INVALID_ARG   (-3) an argument is out of range or null
 *   ZELB_ERR_NOT_AVAILABLE (-6) the TV has no such service right now; the
 *                               stand-in also answers it for every call it
 *                               does not provide yet (the launcher)
 *
 * Threads: after ZELB_SYSTEM_Initialize returns 0 the message, key and
 * mouse callbacks, the motion-remote sensor callback and the media
 * callback run on the stand-in's own threads, never on a caller's thread.
 * The stand-in holds no internal lock while it calls out, so callbacks may
 * call back into the platform (ZELB_LOG_DBGPrint, ZELB_MRCU_SleepSensor,
 * even ZELB_MRCU_UnregisterSensorCallback).
 *
 * Test hooks (environment variables KWTV_*, see zelb/README.md) change what
 * the stand-in delivers and records, never what the programs do.
 */
#ifndef ZELB_H
#define ZELB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Results                                                            */
/* ------------------------------------------------------------------ */

#define ZELB_OK 0
#define ZELB_ERR_FAILED (-1)
#define ZELB_ERR_INVALID_ARG (-3)
#define ZELB_ERR_NOT_AVAILABLE (-6)

/* ------------------------------------------------------------------ */
/* Input records                                                      */
/* ------------------------------------------------------------------ */

/* Key condition of key and mouse callbacks. */
typedef enum ZELB_KEY_COND_T {
  ZELB_KEY_COND_PRESSED = 0,
  ZELB_KEY_COND_RELEASED = 1,
  /* Auto-repeat of a held key; only sent when asked for (KWTV_KEY_REPEAT
     for the X window, or a scripted "repeat"). */
  ZELB_KEY_COND_REPEATED = 2,
  /* Pointer moved; the key code is 0. Never 0, 1 or 2, so no caller takes
     a plain move for a button press. */
  ZELB_KEY_COND_MOVED = 4,
  /* Relative input (the wheel): the raw event in the additional
     information says what moved. */
  ZELB_KEY_COND_RELATIVE = 6
} ZELB_KEY_COND_T;

/* Raw input event handed with every key and mouse callback, laid out like
   the kernel's 32-bit input event: 8-byte time stamp, type, code, value.
   A wheel turn is type 2 (relative), code 8 (wheel), value = +1 or -1, so
   the third 32-bit word reads 0x80002 and the fourth is the delta. */
typedef struct ZELB_ADDITIONAL_INPUT_INFO_T {
  uint32_t timeSeconds;
  uint32_t timeMicroseconds;
  uint16_t type;
  uint16_t code;
  int32_t value;
} ZELB_ADDITIONAL_INPUT_INFO_T;

#define ZELB_INPUT_TYPE_KEY 1
#define ZELB_INPUT_TYPE_RELATIVE 2
#define ZELB_INPUT_CODE_WHEEL 8

/* Linux input key codes the remote sends (a selection; any other Linux key
   code may come as well). */
#define ZELB_KEY_1 2 /* digits 1..9 are 2..10 */
#define ZELB_KEY_0 11
#define ZELB_KEY_OK 28
#define ZELB_KEY_UP 103
#define ZELB_KEY_LEFT 105
#define ZELB_KEY_RIGHT 106
#define ZELB_KEY_DOWN 108
#define ZELB_KEY_MUTE 113
#define ZELB_KEY_VOLUME_DOWN 114
#define ZELB_KEY_VOLUME_UP 115
#define ZELB_KEY_POINTER_OK 272 /* the motion remote's OK, mouse callback */
#define ZELB_KEY_RED 398
#define ZELB_KEY_GREEN 399
#define ZELB_KEY_YELLOW 400
#define ZELB_KEY_BLUE 401
#define ZELB_KEY_CHANNEL_UP 402
#define ZELB_KEY_CHANNEL_DOWN 403
#define ZELB_KEY_BACK 412
#define ZELB_KEY_HOME 773
#define ZELB_KEY_3D 821

/* Platform messages. */
typedef int32_t ZELB_MSG_TYPE_T;
#define ZELB_MSG_PAUSE 1     /* the application goes to the background: save, stop playing */
#define ZELB_MSG_RESUME 2    /* the application is in front again */
#define ZELB_MSG_TERMINATE 3 /* the application will be terminated soon */

/* Callbacks of ZELB_SYSTEM_Initialize. Message handlers return 0, key and
   mouse handlers 1; the stand-in does not look at the results. */
typedef int (*ZELB_MSG_CB_T)(ZELB_MSG_TYPE_T message, uint32_t param, const uint8_t* data, uint16_t dataSize);
typedef int (*ZELB_KEY_CB_T)(uint32_t key, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T* info);
typedef int (*ZELB_MOUSE_CB_T)(int x, int y, uint32_t key, ZELB_KEY_COND_T condition,
                               const ZELB_ADDITIONAL_INPUT_INFO_T* info);

/* The callback record: message, key, mouse, then an empty entry. */
typedef struct ZELB_CALLBACKS_T {
  ZELB_MSG_CB_T message;
  ZELB_KEY_CB_T key;
  ZELB_MOUSE_CB_T mouse;
  void* reserved; /* null */
} ZELB_CALLBACKS_T;

/* ------------------------------------------------------------------ */
/* System                                                             */
/* ------------------------------------------------------------------ */

/* Starts the platform. The record is copied; any callback may be null.
   A second call before ZELB_SYSTEM_Finalize fails with ZELB_ERR_FAILED. */
int ZELB_SYSTEM_Initialize(int argc, char** argv, const ZELB_CALLBACKS_T* callbacks);
/* Stops the platform: no callback of any kind runs after it returns. */
int ZELB_SYSTEM_Finalize(void);

/* The native window for eglCreateWindowSurface: the X window id of the
   1280 x 720 window, or a fixed non-zero id when headless. */
int ZELB_SYSTEM_GetDisplayId(int* displayId);
/* The id answered without a window (stand-in only, never on the TV): no
   native window exists behind it, so EGL must not be given it. */
#define ZELB_HEADLESS_DISPLAY_ID 0x4b57
int ZELB_SYSTEM_SetResolution(uint16_t width, uint16_t height);

/* Longest save-directory path, terminating NUL included. */
#define ZELB_SAVE_DIRECTORY_MAX 4096
/* Writes the zero-terminated path of the program's writable directory
   (created when missing) into `path`, which must hold
   ZELB_SAVE_DIRECTORY_MAX bytes. Thread-safe. */
int ZELB_SYSTEM_GetSaveDirectory(char* path);

/* Writes at most 4 bytes: the TV's three-letter menu language ("eng",
   "rus", ...) and its NUL. */
int ZELB_SYSTEM_GetLanguage(char* language);

/* System information, 248 bytes. */
typedef struct ZELB_SYSTEM_INFO_T {
  char modelName[64];
  char platformVersion[64];
  char firmwareVersion[32];
  int32_t screenWidth;
  int32_t screenHeight;
  uint8_t reserved0[24];
  /* Stable per machine; not NUL-terminated (32 hex digits). */
  char deviceId[32];
  uint8_t reserved1[24];
} ZELB_SYSTEM_INFO_T;
int ZELB_SYSTEM_GetSystemInfo(ZELB_SYSTEM_INFO_T* info);

/* Volume in percent 0..100 of an output (`target` 0..7; programs use 2),
   and the mute switch. `mode` and `reserved` of SetVolume are recorded
   only. `result`, when not null, receives 0 on success. */
int ZELB_SYSTEM_GetVolume(int32_t target, int8_t* percent);
int ZELB_SYSTEM_SetVolume(int32_t mode, int32_t target, int32_t reserved, int8_t percent, uint8_t* result);
int ZELB_SYSTEM_GetMute(uint8_t* muted);
int ZELB_SYSTEM_SetMute(int32_t target, uint8_t muted);

/* Cursor. Shapes 0..8 are the TV's own (0 the default arrow); a custom
   cursor is selected by its id, and shape 9 shows the custom cursors set
   whatever their ids. */
#define ZELB_CURSOR_PATH_MAX 256
typedef struct ZELB_CURSOR_T {
  char path[ZELB_CURSOR_PATH_MAX]; /* zero-terminated image path */
  int32_t id;
  int32_t param0;
  int32_t param1;
  int32_t param2;
  uint16_t hotSpotX;
  uint16_t hotSpotY;
} ZELB_CURSOR_T; /* 276 bytes */
#define ZELB_CURSOR_SHAPE_DEFAULT 0
#define ZELB_CURSOR_BUILTIN_SHAPES 9
#define ZELB_CURSOR_CUSTOM_MAX 16
/* Replaces the custom cursors with `count` records (1..16). A caller that
   has only a path fills one record with it and its id. */
int ZELB_SYSTEM_SetCustomCursor(const ZELB_CURSOR_T* cursors, int count);
int ZELB_SYSTEM_SetCursorShape(int32_t shape, int32_t param, int32_t reserved);

/* ------------------------------------------------------------------ */
/* Log                                                                */
/* ------------------------------------------------------------------ */

/* printf-style debug line to standard error, lines prefixed "[zelb:dbg] ". */
void ZELB_LOG_DBGPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* Text written as it is (never used as a format, so '%' is safe), lines
   prefixed "[zelb:raw] ". */
void ZELB_LOG_RAWPrint(const char* text);

/* ------------------------------------------------------------------ */
/* Motion remote                                                      */
/* ------------------------------------------------------------------ */

#define ZELB_MRCU_SENSOR_TWO_VALUE 1
#define ZELB_MRCU_SENSOR_GYROSCOPE 2
#define ZELB_MRCU_SENSOR_ACCELEROMETER 4
#define ZELB_MRCU_SENSOR_ORIENTATION 8
#define ZELB_MRCU_SENSOR_ALL 15

/* One sample, passed by value. Kinds 2 and 4 fill values[0..2] (x, y, z);
   kind 8 fills values[0..3] as w, x, y, z; kind 1 fills values[0..1]. */
typedef struct ZELB_MRCU_SENSOR_DATA_T {
  int32_t device; /* the remote's sensor id (ZELB_MRCU_GetDeviceID) */
  int32_t kind;
  float values[4];
} ZELB_MRCU_SENSOR_DATA_T;
typedef void (*ZELB_MRCU_SENSOR_CB_T)(ZELB_MRCU_SENSOR_DATA_T sample);

/* Registers (or replaces) the sensor callback for the kinds in `mask`. */
int ZELB_MRCU_RegisterSensorCallback(ZELB_MRCU_SENSOR_CB_T callback, uint32_t mask);
/* No sample callback runs after it returns (unless called from inside the
   sample callback itself, which then simply finishes). */
int ZELB_MRCU_UnregisterSensorCallback(void);
/* Changes the mask of the registered callback. */
int ZELB_MRCU_SelectSensorData(uint32_t mask);
/* Remote `index` (0 or 1): its pointer (mouse) id and sensor id; -1 in
   both and ZELB_ERR_NOT_AVAILABLE when no such remote is paired. */
int ZELB_MRCU_GetDeviceID(int32_t index, int32_t* mouseId, int32_t* sensorId);
/* Puts the sensors to sleep: no samples until the pointer moves again. */
int ZELB_MRCU_SleepSensor(void);
/* Sample interval step 1..4. */
int ZELB_MRCU_SetSensorDataInterval(int32_t index);
int ZELB_MRCU_GetTimeMrcuStandbytimer(int32_t* seconds);
int ZELB_MRCU_SetTimeMrcuStandbytimer(int32_t seconds);
int ZELB_MRCU_SetMultiPairingMode(int32_t enabled);
int ZELB_MRCU_SetAutoAlignment(int32_t enabled);

/* ------------------------------------------------------------------ */
/* Stereo 3D                                                          */
/* ------------------------------------------------------------------ */

/* Modes: 0 2D, 1 side by side, 2 top and bottom. */
int ZELB_S3D_SetAllMode(int32_t mode, int32_t param);
int ZELB_S3D_GetGraphicMode(int32_t* mode, int32_t* param);
/* Video plane only: on 0/1, format 0/1. */
int ZELB_S3D_SetVideoModeOnly(int32_t on, int32_t format);
int ZELB_S3D_GetVideoMode(int32_t* on, int32_t* format);

/* ------------------------------------------------------------------ */
/* Media: eight channels 0..7, fed piece by piece or playing a file.    */
/* The media callback runs on the stand-in's media thread (see         */
/* zelb/README.md, "Media", for the events each program relies on).    */
/* ------------------------------------------------------------------ */

typedef int32_t ZELB_CHANNEL;
typedef int32_t ZELB_CB_MSG;
#define ZELB_MEDIA_MSG_DONE 1         /* the channel finished playing */
#define ZELB_MEDIA_MSG_NEED_DATA 3    /* the channel wants the next piece */
#define ZELB_MEDIA_MSG_STOPPED 0xF000 /* the channel was stopped */

typedef void (*ZELB_MEDIA_EVENT_CB_T)(ZELB_CHANNEL channel, ZELB_CB_MSG message);
/* Four words; the programs pass 1, 2, 2, 6. */
typedef struct ZELB_MEDIA_CONFIG_T {
  int32_t value[4];
} ZELB_MEDIA_CONFIG_T;

int ZELB_MEDIA_Initialize(ZELB_MEDIA_EVENT_CB_T callback, const ZELB_MEDIA_CONFIG_T* config);
int ZELB_MEDIA_Finalize(void);
/* The piece is copied before the call returns. The archery program passes
   a fourth argument (0); the others leave it out. A WAV or MP3 stream is
   recognised by its first piece; other pieces are PCM in the format of
   the Initialize words. -3 for a channel outside 0..7 or an empty piece. */
int ZELB_MEDIA_PlayBuffer(ZELB_CHANNEL channel, const void* data, uint32_t size,
                          int32_t flags
#ifdef __cplusplus
                          = 0
#endif
);
/* Plays a WAV, MP3, Ogg Vorbis or raw PCM file `loop` times (0: until
   stopped), then sends ZELB_MEDIA_MSG_DONE. */
int ZELB_MEDIA_PlayFile(ZELB_CHANNEL channel, const char* path, int32_t loop);
/* Drops what the channel holds; sends ZELB_MEDIA_MSG_STOPPED when it held
   a sound. */
int ZELB_MEDIA_Stop(ZELB_CHANNEL channel);
int ZELB_MEDIA_Pause(ZELB_CHANNEL channel);
int ZELB_MEDIA_Resume(ZELB_CHANNEL channel);

/* Direct PCM output: one stream of interleaved 16-bit samples. Open takes
   five words: 1, 1, the rate code in kHz (8, 12, 16, 24, 32, 44 for 44100,
   48), the channel count (1 or 2) and the bits per sample (16); -3 for
   others, -1 before ZELB_SYSTEM_Initialize or when already open. Play takes
   whole frames (-3 otherwise, -1 when not open) and returns at once; the
   sound plays in real time. Close ends the stream (-1 when not open);
   ZELB_SYSTEM_Finalize closes it too. */
typedef struct ZELB_DIRECTAUDIO_CONFIG_T {
  int32_t value[5];
} ZELB_DIRECTAUDIO_CONFIG_T;
int ZELB_DIRECTAUDIO_Open(const ZELB_DIRECTAUDIO_CONFIG_T* config);
int ZELB_DIRECTAUDIO_Play(const void* data, uint32_t size);
int ZELB_DIRECTAUDIO_Close(void);

/* Gamepads. Connections and input come from the script ("pads", "pad");
   the connection callback also runs right after a registration when pads
   are plugged in. Vibration: -1 without registered callbacks, -3 for a
   pad that is not connected. */
typedef struct ZELB_GAMEPAD_EVENT_T {
  ZELB_ADDITIONAL_INPUT_INFO_T input; /* time, type, code, value */
  int32_t eventDevice;                /* n of /dev/input/event<n> */
} ZELB_GAMEPAD_EVENT_T;
typedef struct ZELB_GAMEPAD_DEVICE_T {
  int32_t eventDevice;
  int32_t reserved;
} ZELB_GAMEPAD_DEVICE_T;
typedef void (*ZELB_GAMEPAD_INPUT_CB_T)(const ZELB_GAMEPAD_EVENT_T* event);
typedef void (*ZELB_GAMEPAD_CONNECTION_CB_T)(const ZELB_GAMEPAD_DEVICE_T* devices, int32_t count);
int ZELB_GAMEPAD_RegisterCallback(ZELB_GAMEPAD_INPUT_CB_T input, ZELB_GAMEPAD_CONNECTION_CB_T connection);
int ZELB_GAMEPAD_UnregisterCallback(void);
int ZELB_GAMEPAD_StartVibration(int32_t eventDevice, int32_t param0, int32_t param1, int32_t param2);
int ZELB_GAMEPAD_StopVibration(int32_t eventDevice, int32_t param);

/* Push notifications: -3 for a null or empty application id; GetToken
   answers -1 before a registration and -3 when the token does not fit. */
int ZELB_PUSH_RegisterApp(const char* applicationId);
int ZELB_PUSH_GetToken(char* token, uint32_t size);

/* The TV's application launcher: application id
   (70006 the browser), flags, command line, mode, reserved. */
int QEV_APP_ExecuteAppEx(int32_t applicationId, int32_t flags, const char* commandLine, int32_t mode, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif /* ZELB_H */
