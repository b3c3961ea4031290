// The real window under Xvfb: Next in the middle of a track starts the next one from its beginning, both
// when it stands by loaded on the second element and when the DASH player is handed it (the switch with
// no gap turned off). The element's clock is sampled every 4 ms from the click: its first moving sample
// is a fraction of a second in (0.01 to 0.12 s here), never a second ahead; the bound leaves room for a
// busy machine stalling the page's sampling.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, pageWired, startDesktop, until, useXvfb } from '../support/desktop.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

// Runs in the page: clicks Next and answers the element's first moving time after it.
const firstMovingTimeAfterNext = `new Promise((resolve, reject) => {
  const started = performance.now();
  document.getElementById('nextBtn').click();
  const timer = setInterval(() => {
    const audio = document.getElementById('audio');
    if (!audio.paused && audio.currentTime > 0) {
      clearInterval(timer);
      resolve(audio.currentTime);
    } else if (performance.now() - started > 15000) {
      clearInterval(timer);
      reject(new Error('the next track never played'));
    }
  }, 4);
})`;

const playingPastOneSecond = `(() => {
  const audio = document.getElementById('audio');
  return !audio.paused && audio.currentTime > 1;
})()`;

test('Next in the middle of a track starts the next one at 0:00, standing by or not', async () => {
  const inspector = await freePort();
  const orvel = startDesktop(display(), {
    ORVEL_CATALOGUE_URL: catalogue().url,
    ...inspectorEnv(inspector),
  });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const page = await connectToWindowPage(inspector);
    await pageWired(page);
    await page.evaluate(`(() => {
      const field = document.getElementById('songSearch');
      field.value = 'a';
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    })()`);
    await until('the results', () =>
      page.evaluate(`document.querySelectorAll('#resultsGrid .list-item').length >= 3`),
    );
    await page.evaluate(`document.querySelector('#resultsGrid .list-item').click()`);
    for (const gapless of ['true', 'false']) {
      await page.evaluate(`localStorage.setItem('orvel_gapless_switch', '${gapless}')`);
      for (let round = 0; round < 3; round++) {
        await until('the track playing a while', () => page.evaluate(playingPastOneSecond), 30000);
        await new Promise((resolve) => setTimeout(resolve, 1500));
        const first = await page.evaluate(firstMovingTimeAfterNext);
        assert.ok(first < 0.6, `gapless ${gapless}, round ${round}: first moving at ${first} s`);
      }
    }
    page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await orvel.exited, { code: 0, signal: null });
  } finally {
    await orvel.stop('SIGKILL');
  }
});
