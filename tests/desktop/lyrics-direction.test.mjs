// The reading direction of one's own lyrics in the real window under Xvfb: a folder with a Hebrew
// and an English .lrc is imported by orvel-catalogue; in the lyrics panel the Hebrew lines run right
// to left, their words ending at the column's right edge, and the English lines start at its left
// edge. Screenshots of both go to build/test-output/.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { serveCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';
import { importedMusicFolder } from '../support/music-folder.mjs';
import { clickOn, grabWindow, searchFor, stateField } from '../support/window-input.mjs';

const display = useXvfb();
const openWindowWithPage = useWindowWithPage(display);

const tracks = [
  {
    title: 'Laila Tov',
    artist: 'Window Direction',
    lrc: '[ar:Window Direction]\n[00:00.50] שלום\n[00:01.50] לילה טוב\n[00:03.00] שיר\n',
    seconds: 60,
  },
  {
    title: 'Good Night',
    artist: 'Window Direction',
    lrc: '[00:00.50] Hi\n[00:01.50] Good night\n[00:03.00] Song\n',
    seconds: 60,
  },
];

let catalogue;
before(async () => {
  catalogue = await serveCatalogue(importedMusicFolder('desktop-lyrics-direction', tracks));
});
after(async () => {
  await catalogue?.process.stop();
});

// Where the lyrics column shows its lines beside the results at 1024 x 768, below the selector.
const lines = [660, 260, 320, 260];

// The mean column of the pixels in `rect` that differ from its top-left pixel (the panel's
// background), as a share of the rectangle's width: text on the right gives more than a half.
function inkCentre(frame, [x0, y0, w, h]) {
  const at = (x, y) => (y * 1024 + x) * 3;
  const background = [frame[at(x0, y0)], frame[at(x0, y0) + 1], frame[at(x0, y0) + 2]];
  let sum = 0;
  let count = 0;
  for (let y = y0; y < y0 + h; y += 1) {
    for (let x = x0; x < x0 + w; x += 1) {
      const i = at(x, y);
      const distance =
        Math.abs(frame[i] - background[0]) +
        Math.abs(frame[i + 1] - background[1]) +
        Math.abs(frame[i + 2] - background[2]);
      if (distance > 60) {
        sum += x - x0;
        count += 1;
      }
    }
  }
  assert.ok(count > 50, 'the lines are drawn');
  return sum / count / w;
}

test('an imported Hebrew track reads right to left in the lyrics panel, an English one left to right', async () => {
  const { page } = await openWindowWithPage({
    name: 'desktop-lyrics-direction',
    env: { ORVEL_CATALOGUE_URL: catalogue.url },
  });
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  await searchFor(page, display(), 'Window Direction');
  await until('both result rows', () =>
    page.evaluate(`document.querySelectorAll('#resultsGrid .list-item').length === 2`),
  );
  const centres = {};
  for (const { title } of tracks) {
    const row = await page.evaluate(`[...document.querySelectorAll('#resultsGrid .list-item')]
      .find((el) => el.textContent.includes(${JSON.stringify(title)}))?.dataset.videoId`);
    assert.ok(row, title);
    await clickOn(page, display(), `#resultsGrid .list-item[data-video-id="${row}"]`);
    await until(
      `${title} to play`,
      async () => (await stateField(page, 'currentSongTitle')) === title,
    );
    if (await page.evaluate(`document.getElementById('lyricsPanel').classList.contains('closed')`))
      await clickOn(page, display(), '#lyricsToggleBtn');
    await until(`the lines of ${title}`, () =>
      page.evaluate(`document.querySelectorAll('#lyrics-container .lyrics-line').length === 3`),
    );
    await clickOn(page, display(), '#pauseBtn');
    await until('the pause', () => page.evaluate(`document.getElementById('audio').paused`), 5000);
    await new Promise((resolve) => setTimeout(resolve, 800)); // the highlight and the paint settle
    const rightToLeft = title === 'Laila Tov';
    assert.equal(await stateField(page, 'lyricsRightToLeft'), rightToLeft, title);
    assert.equal(
      await page.evaluate(
        `getComputedStyle(document.querySelector('#lyrics-container .lyrics-line')).direction`,
      ),
      rightToLeft ? 'rtl' : 'ltr',
    );
    centres[title] = await until(`${title} on screen`, () => {
      const centre = inkCentre(
        grabWindow(display(), `window-lyrics-${rightToLeft ? 'rtl' : 'ltr'}`),
        lines,
      );
      return (rightToLeft ? centre > 0.6 : centre < 0.4) ? centre : null;
    });
  }
  assert.ok(centres['Laila Tov'] > centres['Good Night'], JSON.stringify(centres));
});
