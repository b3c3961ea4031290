// The switch for desktop notifications of each new track. The desktop window's host sends them (when
// the window is in the background) and hears the switch through its message channel, so the switch
// is shown only where that channel exists. Off by default; told to the host at start and on each change.
import { addSettingSwitch } from '../settings/settings.js';

export const TRACK_NOTICES_KEY = 'orvel_track_notices';

function hostChannel() {
  return globalThis.webkit?.messageHandlers?.orvelTrackNotices ?? null;
}

if (hostChannel()) {
  addSettingSwitch({
    id: 'trackNoticesToggle',
    label: 'Notify of each new track',
    note: '(while the window is in the background)',
    key: TRACK_NOTICES_KEY,
    defaultOn: false,
    sectionId: 'desktopSettings',
    onChange: (on) => hostChannel()?.postMessage(JSON.stringify({ enabled: on })),
  });
}
