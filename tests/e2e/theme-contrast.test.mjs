// Every control stays visible in every built-in theme: in Chromium, for each theme of themes.json and
// for "Auto" on a light and on a dark desktop, each control's parts are measured against what is
// behind them (the colours the page really computes, see-through layers laid over what they cover).
// Parts that carry meaning on their own (a switch's track and knob, an icon) need 3:1, text 4.5:1.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { repoDir } from '../support/processes.mjs';
import { usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();
const presets = Object.keys(
  JSON.parse(fs.readFileSync(path.join(repoDir, 'frontend/public/themes.json'), 'utf8')),
);
const themes = [
  ...presets.map((id) => ({ name: id, theme: id, scheme: 'dark' })),
  { name: 'auto on a light desktop', theme: 'auto', scheme: 'light' },
  { name: 'auto on a dark desktop', theme: 'auto', scheme: 'dark' },
];

// [view, control, selector, part, minimum]. Parts: `fill` (the element's background against what
// is behind it), `knob` (its ::before against the element), `icon` (a masked icon's colour, or the
// element's own colour for a glyph, against what is behind it), `text`, and for a range slider
// `image` (the filled share, its background image, against its own track colour) and `thumb` (the
// slider's thumb against what is behind the slider: it stands out above and below the bar).
// A bar's track must stand out from the bar it sits on, and its filled part from the track.
const controls = [
  ['home', 'Recents artist icon', '.recent-quick-card[data-type="artist"] .rq-icon', 'icon', 3],
  ['home', 'Recents artist name', '.recent-quick-card[data-type="artist"] .rq-label', 'text', 4.5],
  ['home', 'rail icon', '#navLibrary .nav-icon', 'icon', 3],
  ['home', 'rail label', '#navLibrary .icon-desc', 'text', 4.5],
  ['home', 'active rail label', '#navHome .icon-desc', 'text', 4.5],
  ['home', 'search box text', '#songSearch', 'text', 4.5],
  ['home', 'search icon', '.search-wrap .search-icon', 'icon', 3],
  ['home', 'account button icon', '#profileBtn .icon-mask', 'icon', 3],
  ['home', 'deck play button', '#playBtn', 'fill', 3],
  ['home', 'deck play icon', '#playBtn .icon-mask', 'icon', 3],
  ['home', 'deck like icon', '#likeBtn .icon-mask', 'icon', 3],
  ['home', 'deck save for offline icon', '#downloadBtn', 'icon', 3],
  ['home', 'deck seek bar track', '.mini-bar-bg', 'fill', 3],
  ['home', 'deck seek bar filled part', '#miniBarFill', 'fill', 3],
  ['home', 'deck volume track', '#volumeBar', 'fill', 3],
  ['home', 'deck volume filled part', '#volumeBar', 'image', 3],
  ['home', 'deck volume thumb', '#volumeBar', 'thumb', 3],
  ['full player', 'seek bar track', '#fpProgressBg', 'fill', 3],
  ['full player', 'seek bar filled part', '#fpProgressFill', 'fill', 3],
  ['full player', 'volume track', '#fpVolume', 'fill', 3],
  ['full player', 'volume filled part', '#fpVolume', 'image', 3],
  ['full player', 'volume thumb', '#fpVolume', 'thumb', 3],
  ['settings', 'tab label', '[data-settings-tab="theme"]', 'text', 4.5],
  ['settings', 'active tab label', '[data-settings-tab="audio"]', 'text', 4.5],
  ['settings', 'switch off: track', '#dataSaverToggle + .slider', 'fill', 3],
  ['settings', 'switch off: knob', '#dataSaverToggle + .slider', 'knob', 3],
  ['settings', 'switch on: track', '#disableDashToggle + .slider', 'fill', 3],
  ['settings', 'switch on: knob', '#disableDashToggle + .slider', 'knob', 3],
  ['settings', 'select text', '#audioFormatSelect', 'text', 4.5],
  ['settings', 'setting label', 'label[for="dataSaverToggle"]', 'text', 4.5],
  ['menu', 'track menu icon', '#ctxSaveOffline .ctx-icon', 'icon', 3],
  ['menu', 'track menu entry', '#ctxSaveOffline span:last-child', 'text', 4.5],
];

// Runs in the page: the contrast of each [control, selector, part, minimum] that is on screen.
function measure(rows) {
  // Computed colours come as rgb()/rgba(), or as color(srgb ...) where the style mixes them.
  const parse = (text) => {
    const rgb = /^rgba?\(([^)]+)\)$/.exec(text);
    const srgb = /^color\(srgb ([^)]+)\)$/.exec(text);
    if (!rgb && !srgb) throw new Error(`a colour the check cannot read: ${text}`);
    const values = (rgb ?? srgb)[1]
      .split(/[\s,/]+/)
      .filter(Boolean)
      .map(Number);
    const [r, g, b] = values.slice(0, 3).map((v) => (srgb ? v * 255 : v));
    return { r, g, b, a: values[3] ?? 1 };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (x, y) => {
    const [light, dark] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (light + 0.05) / (dark + 0.05);
  };
  // What shows behind `element`'s own content: its own and its ancestors' backgrounds, laid over
  // each other from the first opaque one (the page's canvas when none is).
  const behind = (element) => {
    const layers = [];
    for (let node = element; node; node = node.parentElement) {
      const colour = parse(getComputedStyle(node).backgroundColor);
      if (colour.a > 0) layers.push(colour);
      if (colour.a >= 1) break;
    }
    let colour = layers.at(-1)?.a >= 1 ? layers.pop() : { r: 255, g: 255, b: 255, a: 1 };
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  // The first colour of a background image (a one-colour gradient for a slider's filled share);
  // null where there is none (an engine-drawn slider, whose colours the page does not set).
  const imageColour = (element) => {
    const image = getComputedStyle(element).backgroundImage;
    const first = /(rgba?\([^)]*\)|color\(srgb [^)]*\))/.exec(image);
    return first ? parse(first[1]) : null;
  };
  // Pseudo-elements of a slider have no computed style of their own: the thumb's colour is the
  // last matching style rule's background, resolved in the slider's own context.
  const thumbColour = (element) => {
    let value = null;
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule.cssRules) visit(rule.cssRules);
        const selector = rule.selectorText ?? '';
        if (!selector.includes('::-webkit-slider-thumb')) continue;
        const own = selector
          .split(',')
          .map((part) => part.trim())
          .filter((part) => part.endsWith('::-webkit-slider-thumb'))
          .map((part) => part.slice(0, -'::-webkit-slider-thumb'.length));
        const background = rule.style.getPropertyValue('background') || rule.style.backgroundColor;
        if (background && own.some((part) => element.matches(part))) value = background;
      }
    };
    for (const sheet of document.styleSheets) visit(sheet.cssRules);
    if (!value) return null;
    const probe = document.createElement('span');
    probe.style.background = value;
    element.parentElement.append(probe);
    const colour = parse(getComputedStyle(probe).backgroundColor);
    probe.remove();
    return colour;
  };
  const iconColour = (element) => {
    const style = getComputedStyle(element);
    return parse(style.webkitMaskImage !== 'none' ? style.backgroundColor : style.color);
  };
  return rows.map(([control, selector, part, minimum]) => {
    const element = document.querySelector(selector);
    if (!element || element.getClientRects().length === 0) return [control, part, 'missing'];
    const ground = behind(element.parentElement);
    let pair;
    if (part === 'fill')
      pair = [over(parse(getComputedStyle(element).backgroundColor), ground), ground];
    else if (part === 'image' || part === 'thumb') {
      const colour = part === 'image' ? imageColour(element) : thumbColour(element);
      if (!colour) return [control, part, 'not drawn by the page'];
      const under =
        part === 'image' ? over(parse(getComputedStyle(element).backgroundColor), ground) : ground;
      pair = [over(colour, under), under];
    } else if (part === 'knob') {
      const own = behind(element);
      pair = [over(parse(getComputedStyle(element, '::before').backgroundColor), own), own];
    } else if (part === 'icon') {
      // A masked icon's background is the glyph itself: what is behind it starts at its parent.
      const masked = getComputedStyle(element).webkitMaskImage !== 'none';
      const own = masked ? ground : behind(element);
      pair = [over(iconColour(element), own), own];
    } else {
      const own = behind(element);
      pair = [over(parse(getComputedStyle(element).color), own), own];
    }
    return [control, part, Math.round(ratio(...pair) * 100) / 100, minimum];
  });
}

// Colours change with a transition: measure once every finite one has run.
const settled = (page) =>
  page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== 'running' ||
          animation.effect?.getTiming().iterations === Infinity,
      ),
  );

async function openInTheme(theme, scheme) {
  const { page, errors } = await stack.openFreshPage({
    storage: {
      orvel_theme: theme,
      orvel_play_history: JSON.stringify([
        { videoId: 'x1', title: 'Played song', artist: 'Nobody' },
      ]),
      orvel_recent_artists: JSON.stringify(['An Artist Without Picture']),
    },
    prepare: (p) => p.emulateMedia({ colorScheme: scheme }),
  });
  await page.waitForSelector('.recent-quick-card[data-type="artist"]');
  await page.mouse.move(0, 0);
  await settled(page);
  return { page, errors };
}

describe('contrast of the controls in every built-in theme', () => {
  for (const { name, theme, scheme } of themes) {
    test(name, async () => {
      const { page, errors } = await openInTheme(theme, scheme);
      const rowsOf = (view) => controls.filter((row) => row[0] === view).map(([, ...rest]) => rest);
      const results = await page.evaluate(measure, rowsOf('home'));
      // The full player over the page, its seek bar partly filled (colours only: no track plays).
      await page.evaluate(() => {
        document.getElementById('fullPlayer').classList.add('open');
        document.getElementById('fpProgressFill').style.width = '40%';
      });
      await settled(page);
      results.push(...(await page.evaluate(measure, rowsOf('full player'))));
      await page.evaluate(() => document.getElementById('fullPlayer').classList.remove('open'));
      await page.click('#navSettings');
      await page.click('[data-settings-tab="audio"]');
      await page.evaluate(() => {
        document.getElementById('disableDashToggle').checked = true; // shown on, not stored
      });
      await page.mouse.move(0, 0);
      await settled(page);
      results.push(...(await page.evaluate(measure, rowsOf('settings'))));
      await page.evaluate(async () => {
        const { showCtxMenu } = await import('/scripts/menus/context-menu.js');
        const at = { clientX: 300, clientY: 200, preventDefault() {}, stopPropagation() {} };
        showCtxMenu(at, { videoId: 'x1', title: 'Played song', channel: 'Nobody' });
      });
      await settled(page);
      results.push(...(await page.evaluate(measure, rowsOf('menu'))));
      const failing = results.filter(
        ([, , value, minimum]) => typeof value !== 'number' || value < minimum,
      );
      assert.deepEqual(
        failing,
        [],
        `${name}:\n${results.map((row) => row.join(' | ')).join('\n')}`,
      );
      assert.equal(
        await page.evaluate(() => document.documentElement.dataset.theme),
        theme === 'light' || scheme === 'light' ? 'light' : 'dark',
      );
      assert.deepEqual(errors, []);
    });
  }
});
