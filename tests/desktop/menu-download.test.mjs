// The track menu's Download in the real window: the file lands, whole, in the user's Downloads folder
// (the XDG user directory), and the window stays on its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { searchInWindow, until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

test('Download from the track menu saves the whole file into the Downloads folder', async () => {
  const { home, orvel, page } = await openWindowWithPage({
    name: 'desktop-menu-download',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
    prepare: (home) => {
      fs.mkdirSync(path.join(home, 'config'), { recursive: true });
      fs.writeFileSync(
        path.join(home, 'config', 'user-dirs.dirs'),
        'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
      );
    },
  });
  const downloads = path.join(home, 'Downloads');
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  // Search as a user would (typing into the window), then open the first row's menu and choose Download.
  await searchInWindow(orvel, display(), 'kestrel');
  await until(
    'the result rows',
    () => page.evaluate(`!!document.querySelector('#resultsGrid .list-item')`),
    60000,
  );
  const song = await page.evaluate(
    `(() => {
    const row = document.querySelector('#resultsGrid .list-item .list-title');
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 }));
    return JSON.stringify(document.querySelector('#resultsGrid .list-item').songRecord);
  })()`,
    { asUser: true },
  );
  const { videoId, title } = JSON.parse(song);
  assert.equal(await page.evaluate(`document.getElementById('ctxMenu').style.display`), 'block');
  await page.evaluate(`document.getElementById('ctxDownload').click()`, { asUser: true });

  const [saved] = await until(
    'the downloaded file',
    () => {
      const files = fs.existsSync(downloads)
        ? fs.readdirSync(downloads).filter((name) => !name.startsWith('.'))
        : [];
      return files.length === 1 && !orvel.output.stderr.includes('downloading') ? files : null;
    },
    30000,
  );
  const format = await page.evaluate(`localStorage.getItem('orvel_audio_format') || 'flac'`);
  const expected = Buffer.from(
    await (
      await fetch(
        `${catalogue().url}/api/download?id=${videoId}&format=${format}&name=x&thumb=&artist=`,
      )
    ).arrayBuffer(),
  );
  await until(
    'the whole file',
    () => fs.statSync(path.join(downloads, saved)).size === expected.length,
    30000,
  );
  assert.ok(saved.startsWith(title.slice(0, 3)), `${saved} is named after ${title}`);
  assert.ok(fs.readFileSync(path.join(downloads, saved)).equals(expected));
  assert.equal(await page.evaluate(`!!document.getElementById('audio') && location.pathname`), '/');
});
