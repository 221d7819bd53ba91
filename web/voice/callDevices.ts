export interface OutputDevice {
  deviceId: string;
  label: string;
}

type MediaDeviceEntry = { kind: string; deviceId: string; label: string };

/** The audio outputs that have an id, each labelled by its own label or by its place in the list. */
export function outputDevicesOf(devices: readonly MediaDeviceEntry[], outputLabel: string): OutputDevice[] {
  return devices
    .filter((device) => device.kind === "audiooutput" && device.deviceId)
    .map((device, index) => ({ deviceId: device.deviceId, label: device.label || `${outputLabel} ${index + 1}` }));
}

interface DeviceSource {
  enumerateDevices(): Promise<MediaDeviceEntry[]>;
  addEventListener(type: "devicechange", listener: () => void): void;
  removeEventListener(type: "devicechange", listener: () => void): void;
}

/** Lists the outputs now and on every device change until the returned function is called. */
export function watchOutputDevices(
  source: DeviceSource | undefined,
  outputLabel: () => string,
  onDevices: (devices: OutputDevice[]) => void,
): () => void {
  if (!source) return () => undefined;
  let open = true;
  const list = () => {
    source.enumerateDevices().then(
      (devices) => {
        if (open) onDevices(outputDevicesOf(devices, outputLabel()));
      },
      () => undefined,
    );
  };
  list();
  source.addEventListener("devicechange", list);
  return () => {
    open = false;
    source.removeEventListener("devicechange", list);
  };
}

interface WakeLockSentinelLike {
  release(): Promise<void>;
}

interface WakeLockSource {
  request(type: "screen"): Promise<WakeLockSentinelLike>;
}

/** Keeps the screen awake until the returned function is called; a lock granted after that is released at once. */
export function holdScreenAwake(source: WakeLockSource | undefined): () => void {
  if (!source) return () => undefined;
  let open = true;
  let sentinel: WakeLockSentinelLike | null = null;
  source.request("screen").then(
    (granted) => {
      if (open) sentinel = granted;
      else granted.release().catch(() => undefined);
    },
    () => undefined,
  );
  return () => {
    open = false;
    sentinel?.release().catch(() => undefined);
    sentinel = null;
  };
}
