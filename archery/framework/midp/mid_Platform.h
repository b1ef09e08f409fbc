#pragma once

#include <cstdint>

class mid_AmmsManager;
class mid_CalendarPeer;
class mid_CanvasPeer;
class mid_Display;
class mid_DisplayPeer;
class mid_Graphics;
class mid_MediaManager;
class mid_MIDletPeer;
class mid_RecordStoreFiles;
class mid_SensorManager;
class mid_VibrationDevice;

// The one door from the framework to the platform it runs on. The framework
// classes never call the TV themselves: they ask the object stored here for
// their per-class peers and for the platform's managers. The TV layer's
// application object is that object; it is set once at start-up and outlives
// every framework object that asked it for something. Peers and managers it
// hands out stay the platform's (never released by the caller).
class mid_Platform {
 public:
  virtual mid_CanvasPeer* getCanvasPeer() = 0;
  virtual mid_CanvasPeer* getGameCanvasPeer(bool suppressKeyEvents) = 0;
  virtual mid_MIDletPeer* getMidletPeer() = 0;
  virtual mid_VibrationDevice* getVibrationDevice() = 0;
  // The application's display; not counted (it lives as long as the
  // platform).
  virtual mid_Display* getDisplay() = 0;
  // Managers of services another layer provides; null while that layer is
  // not part of the program.
  virtual mid_SensorManager* getSensorManager() = 0;
  virtual mid_MediaManager* getMediaManager() = 0;
  virtual mid_AmmsManager* getAmmsManager() = 0;
  virtual mid_RecordStoreFiles* getRecordStoreFiles() = 0;
  virtual mid_CalendarPeer* getCalendarPeer() = 0;
  virtual ~mid_Platform() = default;
  virtual mid_Graphics* getScreenGraphics() = 0;

  // The global platform; null until the start-up sets it.
  static mid_Platform* get();
  static void set(mid_Platform* platform);
};
