// The host as Chromium sees it: the page route, the bridge, the asset tree and the proxy's refusals.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../support/browser.mjs';
import { startHeadless } from '../support/processes.mjs';

describe('page served by orvel-headless', () => {
  let host;
  let browser;
  before(async () => {
    host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.process.stop();
  });

  test('the two bridge scripts come first in head and publish App', async () => {
    const { page, errors } = await openPage(browser, host.url);
    const first = await page.evaluate(() =>
      [...document.head.children].slice(0, 2).map((e) => e.getAttribute('src')),
    );
    assert.deepEqual(first, ['/_orvel/ipc.js', '/_orvel/runtime.js']);
    const methods = await page.evaluate(() =>
      Object.keys(window.App)
        .filter((k) => typeof window.App[k] === 'function')
        .sort(),
    );
    assert.deepEqual(methods, ['ClearDiscordPresence', 'UpdateDiscordPresence']);
    assert.deepEqual(errors, []);
  });

  test('loading the bridge scripts a second time changes nothing', async () => {
    const { page } = await openPage(browser, host.url);
    const same = await page.evaluate(async () => {
      const before = window.App;
      for (const src of ['/_orvel/ipc.js', '/_orvel/runtime.js']) {
        await new Promise((resolve, reject) => {
          const s = document.createElement('script');
          s.src = src;
          s.onload = resolve;
          s.onerror = reject;
          document.body.append(s);
        });
      }
      return window.App === before && typeof window.App.ClearDiscordPresence === 'function';
    });
    assert.equal(same, true);
  });

  test('assets and refusals as the page meets them', async () => {
    const { page } = await openPage(browser, host.url);
    const answers = await page.evaluate(async () => {
      const probe = async (path, init) => {
        const r = await fetch(path, init);
        return [r.status, r.headers.get('content-type'), (await r.text()).length];
      };
      return {
        themes: await probe('/themes.json'),
        entry: await probe('/scripts/app.js'),
        prefetch: await probe('/prefetch?id=x'),
        remove: await probe('/offline-songs/remove', { method: 'POST', body: '{}' }),
        search: await probe('/api/search?q=x'),
        missingPage: await probe('/no/such/page/'),
      };
    });
    assert.equal(answers.themes[0], 200);
    assert.equal(answers.themes[1], 'application/json');
    assert.deepEqual(answers.entry.slice(0, 2), [200, 'text/javascript; charset=utf-8']);
    // Nothing listens at the catalogue address: every forwarded path, the offline ones and the hint too, gets 502.
    assert.deepEqual([answers.prefetch[0], answers.prefetch[2]], [502, 0]);
    assert.deepEqual([answers.remove[0], answers.remove[2]], [502, 0]);
    assert.deepEqual([answers.search[0], answers.search[2]], [502, 0]);
    assert.equal(answers.missingPage[0], 200); // the default page stands in for a 404 on the page route
  });

  test('a call without the secret is refused and reaches nothing', async () => {
    const { page } = await openPage(browser, host.url);
    const status = await page.evaluate(async () => {
      const r = await fetch('/_orvel/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ object: 'App', method: 'ClearDiscordPresence', args: [] }),
      });
      return r.status;
    });
    assert.equal(status, 403);
  });
});
