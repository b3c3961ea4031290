// The audio engine's own switches in the settings' audio tab. Each is on by
// default and stored under its own key; a change acts on the playing track at once.
import { state } from '../state.js';
import { addSettingSwitch } from '../settings/settings.js';
import { LEVELLING_KEY, levelTrack } from './loudness.js';
import { PRELOAD_KEY, refreshPreload, resetPreload } from './preload.js';
import { nextTrackLoaders } from './audio-core.js';
import { GAPLESS_KEY } from './standby.js';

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
  onChange: () => refreshPreload(nextTrackLoaders),
});

addSettingSwitch({
  id: 'gaplessSwitchToggle',
  label: 'Gapless playback',
  note: '(one track runs into the next with no silence between)',
  key: GAPLESS_KEY,
  defaultOn: true,
  // What stands by is dropped either way: the preload starts again in the chosen form.
  onChange: () => {
    nextTrackLoaders.dropStandby();
    resetPreload();
    refreshPreload(nextTrackLoaders);
  },
});
