// The audio engine's own switches in the settings' audio tab. Each is on by
// default and stored under its own key; a change acts on the playing track at once.
import { state } from '../state.js';
import { addSettingSwitch } from '../ui/settings.js';
import { LEVELLING_KEY, levelTrack } from './loudness.js';
import { PRELOAD_KEY, refreshPreload } from './preload.js';
import { streamAddress } from './audio-core.js';

addSettingSwitch({
  id: 'loudnessLevellingToggle',
  label: 'Level loudness',
  note: '(plays every track at a common loudness)',
  key: LEVELLING_KEY,
  defaultOn: true,
  onChange: () => levelTrack(state.currentSongId),
});

addSettingSwitch({
  id: 'nextTrackPreloadToggle',
  label: 'Preload the next track',
  note: '(the next track starts at once)',
  key: PRELOAD_KEY,
  defaultOn: true,
  onChange: () => refreshPreload(streamAddress),
});
