// Loudness levelling: the factor made of a track's gain and peak, how the stage
// splits it between the element's volume and a gain node, the stage on the
// element's volume under the user's slider (switch on and off, tracks without
// measurements, a track known only from its stored snapshot), and the gain node
// made for the first quiet track (only once the output runs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage } from '../test-support/player-env.mjs';

const { audio } = installPlayerPage();
const { levelFactor, loudnessOf, stageSettings } =
  await import('../public/scripts/player/loudness-values.js');
const stage = await import('../public/scripts/player/loudness.js');
const { searchSongRecord } = await import('../public/scripts/search/search-data.js');

const near = (actual, expected, label) =>
  assert.ok(Math.abs(actual - expected) < 1e-6, `${label}: ${actual} vs ${expected}`);

test('the factor: the gain lowers a loud track, raises a quiet one, never lifts the peak past full scale', () => {
  const cases = [
    // [record, factor]
    [{ gainDb: -6, peak: 0.9 }, 10 ** (-6 / 20)],
    [{ gainDb: -20 }, 0.1],
    [{ gainDb: 0, peak: 1 }, 1],
    [{ gainDb: 4, peak: 0.5 }, 10 ** (4 / 20)], // quiet, with headroom: raised by its gain
    [{ gainDb: 9, peak: 0.5 }, 2], // quiet, little headroom: raised until the peak reaches full scale
    [{ gainDb: 4 }, 1], // quiet with an unknown peak: not raised
    [{ gainDb: '-6', peak: '0.5' }, 10 ** (-6 / 20)], // numbers as text
    [{ gainDb: -1, peak: 1.25 }, 0.8], // a peak over full scale caps the gain below the measured one
    [{ peak: 0.5 }, 1], // no gain: no levelling
    [{ gainDb: null }, 1],
    [{ gainDb: 'loud' }, 1],
    [null, 1],
  ];
  for (const [record, factor] of cases)
    near(levelFactor(loudnessOf(record)), factor, JSON.stringify(record));
});

test("the split: without a gain node the element's volume carries slider and factor up to 1; with one, the node carries both", () => {
  const cases = [
    // [factor, slider, through a gain node, element volume, gain, needs a gain node]
    [0.5, 0.8, false, 0.4, null, false],
    [2, 0.8, false, 1, null, true], // the element stops at 1: a node is wanted
    [1.2, 0.5, false, 0.6, null, true],
    [1, 0, false, 0, null, false],
    [2, 0.8, true, 1, 1.6, true],
    [0.5, 0.8, true, 1, 0.4, false],
    [2, 0, true, 1, 0, true], // slider at zero: silent through the node too
  ];
  for (const [factor, userVolume, throughGain, elementVolume, gain, needsGain] of cases) {
    const label = JSON.stringify({ factor, userVolume, throughGain });
    const settings = stageSettings({ factor, userVolume, throughGain });
    near(settings.elementVolume, elementVolume, label);
    if (gain === null) assert.equal(settings.gain, null, label);
    else near(settings.gain, gain, label);
    assert.equal(settings.needsGain, needsGain, label);
  }
});

test("a reply track's measurement goes into its song record", () => {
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
  near(audio.volume, 10 ** (-6 / 20), "the slider moves on top of the track's level");
});

// A stand-in for Web Audio: resume() starts a context unless `stuck` (the engine waits for a gesture),
// and `start()` starts it later; `refuseSource` makes the element's source fail. Every context made is
// kept in `contexts`.
function fakeWebAudio({ stuck = false, refuseSource = false } = {}) {
  const contexts = [];
  globalThis.AudioContext = function AudioContext() {
    const node = () => ({ connect: (next) => next });
    const listeners = [];
    const context = {
      state: 'suspended',
      currentTime: 0,
      destination: node(),
      closed: false,
      sources: [],
      resumes: 0,
      start: () => {
        context.state = 'running';
        for (const listener of listeners) listener();
      },
      resume: async () => {
        context.resumes += 1;
        if (!stuck) context.start();
      },
      close: async () => {
        context.closed = true;
      },
      addEventListener: (type, listener) => listeners.push(listener),
      createMediaElementSource: (element) => {
        if (refuseSource) throw new Error('InvalidStateError');
        context.sources.push(element);
        return node();
      },
      createGain: () => {
        const gain = {
          value: 1,
          cancelScheduledValues: () => {},
          setValueAtTime: (value) => {
            gain.value = value;
          },
          setTargetAtTime: (value) => {
            gain.value = value;
          },
        };
        return { ...node(), gain };
      },
    };
    contexts.push(context);
    return context;
  };
  return contexts;
}

test('the gain node: made for the first quiet track once the output runs, not before; never when it refuses the element', async (t) => {
  t.after(() => delete globalThis.AudioContext);
  localStorage.clear();
  const quiet = { videoId: 'quiet', gainDb: 6, peak: 0.25 };
  const raised = 10 ** (6 / 20);
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  // Each case in a module of its own: a stage that took the element keeps it.
  const cases = [
    // [name, web audio, element handed over at the first quiet track]
    ['slow output', { stuck: true }, false],
    ['refused', { refuseSource: true }, false],
    ['running', {}, true],
  ];
  for (const [name, options, handedOver] of cases) {
    const contexts = fakeWebAudio(options);
    const level = await import(`../public/scripts/player/loudness.js?${name.replace(' ', '-')}`);
    level.rememberLoudness([quiet, { videoId: 'loud', gainDb: -6, peak: 0.9 }]);
    level.setUserVolume(0.5);
    audio.pause();
    level.levelTrack('loud');
    assert.equal(contexts.length, 0, `${name}: a track that is only lowered needs no node`);
    level.levelTrack('quiet');
    await settle();
    assert.equal(contexts.length, 1, name);
    const [context] = contexts;
    assert.equal(context.sources.length, handedOver ? 1 : 0, name);
    assert.equal(Boolean(level.gainStage()), handedOver, name);
    if (name === 'refused') {
      assert.equal(context.closed, true, `${name}: the unused output is closed`);
      near(audio.volume, Math.min(1, 0.5 * raised), `${name}: the volume stage goes on`);
      level.levelTrack('quiet');
      assert.equal(contexts.length, 1, `${name}: not tried again`);
      continue;
    }
    if (name === 'slow output') {
      near(audio.volume, Math.min(1, 0.5 * raised), `${name}: the volume stage plays on meanwhile`);
      level.levelTrack('quiet');
      await settle();
      assert.deepEqual(
        [contexts.length, context.resumes],
        [1, 2],
        `${name}: the next quiet track asks the same output again`,
      );
      context.start();
      assert.equal(context.sources.length, 1, `${name}: handed over once the output runs`);
    }
    const gain = () => level.gainStage().gain.gain.value;
    near(audio.volume, 1, `${name}: the node carries the slider`);
    assert.equal(gain(), 0, `${name}: silent while paused`);
    await audio.play();
    near(gain(), 0.5 * raised, `${name}: raised while playing`);
    level.setUserVolume(0.25);
    near(gain(), 0.25 * raised, `${name}: the slider moves the node`);
    level.levelTrack('loud');
    near(gain(), 0.25 * 10 ** (-6 / 20), `${name}: a loud track is lowered through the node too`);
    audio.pause();
    assert.equal(gain(), 0, `${name}: a pause silences the node at once`);
    level.levelTrack('quiet');
    assert.equal(contexts.length, 1, `${name}: one node for good`);
  }
});
