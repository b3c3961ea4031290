// Loudness levelling: the factor made of a track's gain and peak, and the stage
// on the element's volume under the user's slider (switch on and off, tracks
// without measurements, a track known only from its stored snapshot).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage } from '../test-support/player-env.mjs';

const { audio } = installPlayerPage();
const { levelFactor, loudnessOf } = await import('../public/scripts/player/loudness-values.js');
const stage = await import('../public/scripts/player/loudness.js');
const { searchSongRecord } = await import('../public/scripts/search/search-data.js');

const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-6, `${label}: ${actual} vs ${expected}`);

test('the factor: the gain lowers a loud track, never raises a quiet one, never lifts the peak past full scale', () => {
  const cases = [
    // [record, factor]
    [{ gainDb: -6, peak: 0.9 }, 10 ** (-6 / 20)],
    [{ gainDb: -20 }, 0.1],
    [{ gainDb: 0, peak: 1 }, 1],
    [{ gainDb: 4, peak: 0.5 }, 1], // quiet: the element cannot go above its full volume
    [{ gainDb: '-6', peak: '0.5' }, 10 ** (-6 / 20)], // numbers as text
    [{ gainDb: -1, peak: 1.25 }, 0.8], // a peak over full scale caps the gain below the measured one
    [{ peak: 0.5 }, 1], // no gain: no levelling
    [{ gainDb: null }, 1],
    [{ gainDb: 'loud' }, 1],
    [null, 1],
  ];
  for (const [record, factor] of cases) near(levelFactor(loudnessOf(record)), factor, JSON.stringify(record));
});

test('a reply track\'s measurement goes into its song record', () => {
  const song = searchSongRecord({ id: 7, name: 'T', gainDb: -3.5, peak: 0.97 });
  assert.deepEqual([song.gainDb, song.peak], [-3.5, 0.97]);
  assert.equal('gainDb' in searchSongRecord({ id: 8, name: 'U' }), false);
});

test('the stage: slider times factor; off, or an unknown track, leaves the slider alone', () => {
  localStorage.clear();
  stage.rememberLoudness([{ videoId: 'loud', gainDb: -6, peak: 0.8 }, { videoId: 'plain' }]);
  localStorage.setItem('qen_track_old', JSON.stringify({ title: 'Old', gainDb: -12 }));
  stage.setUserVolume(0.5);
  const cases = [
    // [switch stored, track, volume]
    [null, 'loud', 0.5 * 10 ** (-6 / 20)], // on by default
    [null, 'plain', 0.5],
    [null, 'old', 0.5 * 10 ** (-12 / 20)], // from its snapshot after a restart
    [null, 'never-seen', 0.5],
    ['false', 'loud', 0.5],
    ['true', 'loud', 0.5 * 10 ** (-6 / 20)],
  ];
  for (const [stored, id, volume] of cases) {
    if (stored === null) localStorage.removeItem(stage.LEVELLING_KEY);
    else localStorage.setItem(stage.LEVELLING_KEY, stored);
    stage.levelTrack(id);
    near(audio.volume, volume, `${stored} ${id}`);
  }
  localStorage.removeItem(stage.LEVELLING_KEY);
  stage.levelTrack('loud');
  stage.setUserVolume(1);
  near(audio.volume, 10 ** (-6 / 20), 'the slider moves on top of the track\'s level');
});
