// The home view in the real window: a first start welcomes the user with a way into search and a row of
// tracks to start from, drawn from the catalogue.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

let home;
let orvel;
let page;
after(async () => {
  page?.close();
  if (orvel) {
    closeWindow(display());
    await Promise.race([orvel.exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await orvel.stop('SIGKILL');
  }
  if (home) await removeTempDir(home);
});

test('a first start in the window shows the welcome and a row of tracks to start from', async () => {
  home = tempDir('desktop-home-view');
  const inspector = await freePort();
  orvel = startDesktop(display(), { HOME: home, ORVEL_CATALOGUE_URL: catalogue().url, ...inspectorEnv(inspector) });
  await orvel.waitFor(/GET \/api\/recommendations 200/, 60000);
  page = await connectToWindowPage(inspector);
  const deadline = Date.now() + 30000;
  let drawn;
  do {
    drawn = JSON.parse(await page.evaluate(`JSON.stringify({
      heading: document.querySelector('#resultsGrid .home-welcome h1')?.textContent ?? '',
      cards: document.querySelectorAll('#resultsGrid .scroll-row .song-card').length,
      title: document.getElementById('viewTitle').textContent,
    })`));
    if (drawn.cards > 0) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  } while (Date.now() < deadline);
  assert.deepEqual(drawn.heading, 'Hi! Welcome to Orvel!');
  assert.equal(drawn.title, 'Explore');
  assert.ok(drawn.cards > 0, 'the opening row has tracks');
});
