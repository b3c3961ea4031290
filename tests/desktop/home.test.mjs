// The home view in the real window: a first start welcomes the user with a way into search and a row of
// tracks to start from, drawn from the catalogue.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb, windowOnScreen } from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

test('a first start in the window shows the welcome and a row of tracks to start from', async () => {
  const { page } = await openWindowWithPage({
    name: 'desktop-home-view',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
    ready: /GET \/api\/recommendations 200/,
  });
  const drawn = await until(
    'the opening row',
    async () => {
      const seen = JSON.parse(
        await page.evaluate(`JSON.stringify({
      heading: document.querySelector('#resultsGrid .home-welcome h1')?.textContent ?? '',
      cards: document.querySelectorAll('#resultsGrid .scroll-row .song-card').length,
      title: document.getElementById('viewTitle').textContent,
    })`),
      );
      return seen.cards > 0 ? seen : null;
    },
    30000,
  );
  assert.deepEqual(drawn.heading, 'Hi! Welcome to Orvel!');
  assert.equal(drawn.title, 'Explore');
  assert.ok(drawn.cards > 0, 'the opening row has tracks');

  // The page's animations hold still while it starts hidden; once the window is on screen they play
  // on, the deck's fade in to its end.
  await windowOnScreen(display());
  await until(
    'the deck faded in and no animation held',
    async () => {
      const seen = JSON.parse(
        await page.evaluate(`JSON.stringify({
      deck: getComputedStyle(document.querySelector('.player-deck')).opacity,
      held: document.getAnimations().filter((animation) => animation.playState === 'paused').length,
    })`),
      );
      return seen.deck === '1' && seen.held === 0 ? seen : null;
    },
    10000,
  );
});
