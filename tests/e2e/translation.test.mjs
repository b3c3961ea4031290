// Lyrics translation in Chromium through orvel-headless against orvel-catalogue, whose
// /api/translate runs Apertium: the shipped language identifier preselects Spanish for the demo's
// Spanish lyrics, English replaces them line for line with the same timing, "Original" comes back
// without a request, and the selector offers the languages the catalogue reaches from Spanish
// (directly or through another) while the others are listed as not available offline.
//
// The track is the demo's first whose lyrics the catalogue marks as Spanish.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

async function playSpanish() {
  const { page, errors } = await stack.openPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const translateRequests = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/translate')
      translateRequests.push(JSON.parse(request.postData()));
  });
  await page.click('#lyricsToggleBtn');
  // The demo track whose lyrics the catalogue marks as Spanish.
  await page.evaluate(async () => {
    const reply = await (await fetch('/api/search?q=kestrel')).json();
    for (const track of reply.tracks) {
      const lyrics = await fetch(`/api/lyrics?id=${track.id}`);
      if (!lyrics.ok || (await lyrics.json()).language !== 'spa') continue;
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong(track.id, track.name, track.album_pic, track.artist, '', track.duration_formatted);
      return;
    }
    throw new Error('the demo has no Spanish lyrics');
  });
  await page.waitForFunction(
    () => document.querySelectorAll('#lyrics-container .lyrics-line').length > 2,
  );
  return { page, errors, translateRequests };
}

const lines = (page) =>
  page.$$eval('#lyrics-container .lyrics-line', (els) => els.map((el) => el.textContent));
const entryTimes = (page) =>
  page.evaluate(async () =>
    (await import('/scripts/state.js')).state.syncedLyrics.map((entry) => entry.time),
  );

async function choose(page, value) {
  await page.selectOption('#translationDropdown', value);
}

describe('lyrics translation', () => {
  test('Spanish demo lyrics to English and back to "Original" without a request', async () => {
    const { page, errors, translateRequests } = await playSpanish();
    await page.waitForFunction(
      () => document.getElementById('translationDropdown')?.value === 'Spanish',
    );
    const original = await lines(page);
    const times = await entryTimes(page);
    assert.ok(
      original.some((line) => /[áéíóúñ]|\b(el|la|de|en|que)\b/i.test(line)),
      original.join(' / '),
    );
    assert.equal(
      translateRequests.length,
      0,
      'preselecting the detected language translates nothing',
    );

    await choose(page, 'English');
    await page.waitForFunction(
      (first) => {
        const shown = [...document.querySelectorAll('#lyrics-container .lyrics-line')].map(
          (el) => el.textContent,
        );
        return shown.join('\n') !== first;
      },
      original.join('\n'),
      { timeout: 60000 },
    );
    const english = await lines(page);
    assert.equal(english.length, original.length, 'one line for each line');
    assert.notDeepEqual(english, original);
    assert.ok(
      english.some((line) => /\b(the|my|you|we|of|in|to|me)\b/i.test(line)),
      english.join(' / '),
    );
    assert.deepEqual(await entryTimes(page), times, 'every line keeps its time');
    assert.deepEqual(translateRequests, [
      { text: original.filter(Boolean).join('\n'), targetLang: 'eng', sourceLang: 'spa' },
    ]);
    const options = await page.$$eval('#translationDropdown option', (els) =>
      els.slice(0, 2).map((el) => el.value),
    );
    assert.deepEqual(options, ['', 'English'], 'the choice moves to second place');

    // Click-to-seek still works on the translated lines.
    await page.click('#lyrics-container .lyrics-line[data-index="1"]');
    await page.waitForFunction(
      (t) => Math.abs(document.getElementById('audio').currentTime - (t - 0.05)) < 0.5,
      times[1],
    );

    await choose(page, '');
    await page.waitForFunction(
      (first) =>
        [...document.querySelectorAll('#lyrics-container .lyrics-line')]
          .map((el) => el.textContent)
          .join('\n') === first,
      original.join('\n'),
    );
    assert.equal(translateRequests.length, 1, '"Original" sends nothing');
    assert.deepEqual(errors, []);
  });

  test('the selector offers what the catalogue reaches; Italian directly, Sardinian through Catalan', async () => {
    const { page, errors, translateRequests } = await playSpanish();
    await page.waitForFunction(
      () =>
        document.querySelector('#translationDropdown .translation-reachable')?.children.length > 2,
    );
    const groups = await page.$$eval('#translationDropdown optgroup', (els) =>
      els.map((group) => ({
        label: group.label,
        options: [...group.children].map((o) => ({ text: o.text, disabled: o.disabled })),
      })),
    );
    const [reachable, unreachable] = groups;
    const offered = reachable.options.map((o) => o.text);
    assert.equal(offered[0], 'Spanish', 'the lyrics language first');
    for (const name of ['Italian', 'English', 'Catalan', 'Sardinian'])
      assert.ok(offered.includes(name), `${name} in ${offered.join(', ')}`);
    assert.ok(reachable.options.every((o) => !o.disabled));
    assert.equal(unreachable.label, 'Not available offline');
    const japanese = unreachable.options.find((o) => o.text === 'Japanese');
    assert.deepEqual(japanese, { text: 'Japanese', disabled: true });
    assert.ok(!unreachable.options.some((o) => o.text === 'Italian'));
    const spanish = await page.evaluate(async () =>
      (await fetch('/api/translate/targets?source=spa')).json(),
    );
    assert.deepEqual(
      spanish.targets.find((t) => t.code === 'srd')?.via,
      ['cat'],
      'Sardinian is reached through Catalan',
    );

    const original = await lines(page);
    const translatedInto = async (name) => {
      await choose(page, name);
      await page.waitForFunction(
        (first) =>
          [...document.querySelectorAll('#lyrics-container .lyrics-line')]
            .map((el) => el.textContent)
            .join('\n') !== first,
        original.join('\n'),
        { timeout: 60000 },
      );
      return lines(page);
    };
    const italian = await translatedInto('Italian');
    assert.equal(italian.length, original.length);
    assert.ok(
      italian.some((line) =>
        /\b(notte|città|vento|cuore|fiume|stelle|luci|voce|pioggia)\b/i.test(line),
      ),
      italian.join(' / '),
    );
    await choose(page, '');
    const sardinian = await translatedInto('Sardinian');
    assert.equal(sardinian.length, original.length);
    assert.notDeepEqual(sardinian, italian);
    assert.deepEqual(
      translateRequests.map((r) => [r.sourceLang, r.targetLang]),
      [
        ['spa', 'ita'],
        ['spa', 'srd'],
      ],
    );
    assert.deepEqual(errors, []);
  });
});
