// The Browse view in the real window under Xvfb at 1024 x 768, against a synthetic library of
// thousands of releases: opened from the rail with a pointer click, the albums list scrolled with the
// mouse wheel far down the library (further pages arrive as the end comes near) while the page keeps
// only the rows near the screen. Screenshots go to build/test-output/ for review.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { serveCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb, xdotool } from '../support/desktop.mjs';
import { binDir, removeTempDir, tempDir } from '../support/processes.mjs';
import { clickOn, difference, grabWindow, windowIdOf } from '../support/window-input.mjs';

const display = useXvfb();
const openWindowWithPage = useWindowWithPage(display);

let workDir, catalogue, page;

before(async () => {
  workDir = tempDir('browse-desktop');
  const data = path.join(workDir, 'data');
  execFileSync(path.join(binDir, 'orvel-catalogue'), [
    'synthesize',
    '--data',
    data,
    '--tracks',
    '12000',
    '--albums',
    '3000',
    '--seed',
    '11',
  ]);
  catalogue = await serveCatalogue(data);
});

after(async () => {
  page?.close();
  await catalogue?.process.stop();
  if (workDir) await removeTempDir(workDir);
});

const listState = () =>
  page.evaluate(`(() => {
    const scroller = document.querySelector('.main-content');
    const rows = [...document.querySelectorAll('.browse-row')]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
    const top = scroller.getBoundingClientRect().top;
    const firstShown = rows.find((row) => row.getBoundingClientRect().bottom > top + 80);
    return {
      rows: rows.length,
      length: document.querySelector('.windowed-list')?.offsetHeight ?? 0,
      scrollTop: scroller.scrollTop,
      firstShown: firstShown?.querySelector('.browse-row-title').textContent ?? null,
      title: document.getElementById('viewTitle').textContent,
    };
  })()`);

test('Browse opens from the rail and scrolls a long list of albums with the mouse wheel', async () => {
  ({ page } = await openWindowWithPage({
    name: 'desktop-browse',
    env: { ORVEL_CATALOGUE_URL: catalogue.url },
  }));
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  await clickOn(page, display(), '#navBrowse');
  await until('the artists', () => page.evaluate(`!!document.querySelector('.browse-row')`));
  await clickOn(page, display(), '.browse-tab[data-list="albums"]');
  await until('the albums', () =>
    page.evaluate(`document.querySelector('.browse-tab[aria-pressed="true"]')?.dataset.list === 'albums'
      && !!document.querySelector('.browse-albums .browse-row')`),
  );
  const first = await listState();
  assert.equal(first.title, 'Browse');
  const top = grabWindow(display(), 'window-browse-albums');

  // Wheel down in bursts over the list; each burst moves the list on, and pages keep arriving.
  const windowId = windowIdOf(display());
  let state = first;
  let mostRows = first.rows;
  for (let burst = 0; burst < 12; burst += 1) {
    xdotool(display(), 'mousemove', '--window', windowId, '600', '450');
    xdotool(display(), 'click', '--repeat', '25', '--delay', '15', '5');
    const before = state.scrollTop;
    state = await until('the list to move on', async () => {
      const now = await listState();
      return now.scrollTop > before ? now : null;
    });
    mostRows = Math.max(mostRows, state.rows);
  }
  assert.ok(
    state.length > first.length,
    `more pages arrived (${first.length} -> ${state.length} px)`,
  );
  assert.notEqual(state.firstShown, first.firstShown);
  assert.ok(mostRows < 60, `only the rows near the screen are in the page (${mostRows})`);
  const below = grabWindow(display(), 'window-browse-scrolled');
  assert.ok(difference(top, below, [244, 200, 756, 400]) > 2, 'the window shows other rows');

  // Back from an album returns to the albums list.
  await clickOn(page, display(), '.browse-row:nth-child(3)');
  await until('an album page', () =>
    page.evaluate(`!!document.querySelector('.album-spotify-title')`),
  );
  await clickOn(page, display(), '#headerBackBtn');
  await until('the albums again', () =>
    page.evaluate(
      `document.querySelector('.browse-tab[aria-pressed="true"]')?.dataset.list === 'albums'`,
    ),
  );
});
