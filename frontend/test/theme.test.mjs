// Themes in jsdom: the colour properties each mode and custom set produces, the
// preset file and its fallback, the selector, the pickers and the theme buttons.
import { test, describe, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage } from '../test-support/player-env.mjs';

const { window, document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const theme = await import('../public/scripts/ui/theme.js');
const { applyAccentColor, contrastRatio, textOnAccent } =
  await import('../public/scripts/player/imageTheme.js');
const { BUILT_IN_THEMES } = theme;

const root = document.documentElement;
const $ = (id) => document.getElementById(id);
const stored = (key) => globalThis.localStorage.getItem(key);
const rootProperty = (name) => root.style.getPropertyValue(name);
const options = () =>
  [...$('themeSelect').options].map((option) => [
    option.value,
    option.textContent,
    option.disabled,
  ]);
const fire = (element, type) => element.dispatchEvent(new window.Event(type, { bubbles: true }));

let prefersDark = true;
window.matchMedia = () => ({ matches: prefersDark, addEventListener() {} });

after(() => window.close());

beforeEach(() => {
  globalThis.localStorage.clear();
  Object.assign(state, {
    currentTheme: 'dark',
    customColors: null,
    savedThemes: [],
    presetThemes: { ...BUILT_IN_THEMES },
  });
  root.removeAttribute('style');
  root.removeAttribute('data-theme');
  prefersDark = true;
});

describe('theme properties', () => {
  const ocean = [
    ['--bg-deep', '#0a1628'],
    ['--bg-surface', '#121e30'],
    ['--bg-elevated', '#1c283a'],
    ['--bg-hover', '#2a3648'],
    ['--accent', '#38bdf8'],
    ['--text-main', '#d0e0f0'],
  ];
  const cases = [
    {
      name: 'a preset sets its background family, accent and text',
      mode: 'ocean',
      dataTheme: 'dark',
      properties: ocean,
    },
    {
      name: 'the light preset selects the light block',
      mode: 'light',
      dataTheme: 'light',
      properties: [
        ['--bg-deep', '#f5f5f7'],
        ['--bg-surface', '#fdfdff'],
        // on a light background the raised surfaces step darker, never white on white
        ['--bg-elevated', '#e3e3e5'],
        ['--bg-hover', '#d5d5d7'],
        ['--accent', '#2563eb'],
        ['--text-main', '#111111'],
      ],
    },
    {
      name: 'the dark preset leaves the style sheet alone',
      mode: 'dark',
      dataTheme: 'dark',
      properties: [],
    },
    {
      name: 'a mode that names no preset shows the dark preset',
      mode: 'vanished',
      dataTheme: 'dark',
      properties: [],
    },
    {
      name: 'auto follows a light system and sets no colours',
      mode: 'auto',
      prefersDark: false,
      dataTheme: 'light',
      properties: [],
    },
    {
      name: 'auto follows a dark system',
      mode: 'auto',
      prefersDark: true,
      dataTheme: 'dark',
      properties: [],
    },
    {
      name: 'custom colours go on top of the preset; a light background steps darker',
      mode: 'ocean',
      custom: {
        bg: '#f0f0f0',
        accent: '#ff0000',
        text: '#101010',
        textSecondary: '#10101099',
        accentGlow: 'rgba(255, 0, 0, 0.3)',
      },
      dataTheme: 'dark',
      properties: [
        ['--bg-deep', '#f0f0f0'],
        ['--bg-surface', '#f8f8f8'],
        ['--bg-elevated', '#dedede'],
        ['--bg-hover', '#d0d0d0'],
        ['--accent', '#ff0000'],
        ['--text-main', '#101010'],
        ['--accent-glow', 'rgba(255, 0, 0, 0.3)'],
        ['--text-secondary', '#10101099'],
      ],
    },
    {
      name: 'an unreadable custom pair keeps its background; the text takes the contrast colour',
      mode: 'dark',
      custom: { bg: '#808080', text: '#777777', textSecondary: '#77777799' },
      dataTheme: 'dark',
      properties: [
        ['--bg-deep', '#808080'],
        ['--bg-surface', '#888888'],
        ['--bg-elevated', '#6e6e6e'],
        ['--bg-hover', '#606060'],
        ['--text-main', '#000000'],
        ['--text-secondary', '#00000099'],
      ],
    },
    {
      name: 'a custom background alone is judged against the text of the light block',
      mode: 'light',
      custom: { bg: '#101010' },
      dataTheme: 'light',
      properties: [
        ['--bg-deep', '#101010'],
        ['--bg-surface', '#181818'],
        ['--bg-elevated', '#222222'],
        ['--bg-hover', '#303030'],
        ['--accent', '#2563eb'],
        ['--text-main', '#ffffff'],
        ['--text-secondary', '#ffffff99'],
      ],
    },
  ];
  for (const {
    name,
    mode,
    custom = null,
    prefersDark: dark = true,
    dataTheme,
    properties,
  } of cases) {
    test(name, () => {
      const result = theme.themeProperties({
        mode,
        presets: BUILT_IN_THEMES,
        custom,
        prefersDark: dark,
      });
      assert.equal(result.dataTheme, dataTheme);
      assert.deepEqual(Object.fromEntries(result.properties), Object.fromEntries(properties));
    });
  }
});

test('applying a theme replaces every inline colour, the artwork accent included, and fills the controls', () => {
  root.style.setProperty('--accent', '#abcdefff');
  root.style.setProperty('--text-secondary', '#123456');
  state.currentTheme = 'ocean';
  theme.applyTheme();
  assert.equal(root.getAttribute('data-theme'), 'dark');
  assert.equal(rootProperty('--accent'), '#38bdf8');
  assert.equal(rootProperty('--text-secondary'), '');
  assert.deepEqual(
    [$('themeAccent').value, $('themeBg').value, $('themeText').value],
    ['#38bdf8', '#0a1628', '#d0e0f0'],
  );
  assert.equal($('themeSelect').value, 'ocean');

  state.currentTheme = 'light';
  theme.applyTheme();
  assert.equal(root.getAttribute('data-theme'), 'light');
});

test('before the presets load, the stored theme is already on the page from the built-in table', () => {
  Object.assign(state, {
    currentTheme: 'light',
    presetThemes: {},
    customColors: { accent: '#ff0000' },
  });
  theme.applyStoredThemeEarly();
  // The custom red, darkened just enough to be read on the light theme's surfaces.
  assert.deepEqual(
    [root.getAttribute('data-theme'), rootProperty('--bg-deep'), rootProperty('--accent')],
    ['light', '#f5f5f7', '#bd0000ff'],
  );
});

test('an artwork accent goes on readable on the theme, without reading the style back, and a repeat changes nothing', () => {
  const cases = [
    // [theme, artwork colour]
    ['ocean', '#6a112fff'], // too dark on the dark surfaces: lightened
    ['light', '#ffe066ff'], // too light on the light theme (after a theme change): darkened
  ];
  const readStyle = window.getComputedStyle;
  for (const [mode, colour] of cases) {
    state.currentTheme = mode;
    theme.applyTheme();
    let reads = 0;
    window.getComputedStyle = (...args) => {
      reads += 1;
      return readStyle.apply(window, args);
    };
    const observer = new window.MutationObserver(() => {});
    try {
      applyAccentColor(colour);
      const accent = rootProperty('--accent');
      assert.ok(contrastRatio(accent, rootProperty('--bg-hover')) >= 4.5, `${mode}: ${accent}`);
      assert.equal(rootProperty('--on-accent'), textOnAccent(accent));
      // Each read-back between writes would restyle the whole page once more.
      assert.equal(reads, 0, `${mode}: the page's style was read back`);
      observer.observe(root, { attributes: true });
      applyAccentColor(colour);
      assert.deepEqual(
        observer.takeRecords(),
        [],
        `${mode}: the same accent again changed the root`,
      );
    } finally {
      window.getComputedStyle = readStyle;
      observer.disconnect();
    }
  }
});

test('the selector lists auto, the presets, the saved themes and the current custom entry', () => {
  state.savedThemes = [{ name: 'Mine', base: 'forest', css: null }];
  state.customColors = { accent: '#ff0000' };
  theme.populateThemeSelect();
  const presets = Object.entries(BUILT_IN_THEMES).map(([id, { label }]) => [id, label, false]);
  assert.deepEqual(options(), [
    ['auto', 'Auto (follow system)', false],
    ['', '-- Presets --', true],
    ...presets,
    ['', '-- Saved --', true],
    ['__saved_0', 'Mine', false],
    ['', '-- Custom --', true],
    ['__custom__', 'Custom (current)', false],
  ]);
  assert.equal($('themeSelect').value, '__custom__');
  state.currentTheme = 'auto';
  theme.populateThemeSelect();
  assert.equal(
    options().some(([value]) => value === '__custom__'),
    false,
    'custom colours do not apply in auto',
  );
  assert.equal($('themeSelect').value, 'auto');
});

describe('theme controls', () => {
  let wired = false;
  beforeEach(() => {
    if (!wired) theme.wireThemeControls();
    wired = true;
    theme.applyTheme();
  });
  const choose = (value) => {
    $('themeSelect').value = value;
    fire($('themeSelect'), 'change');
  };

  test('choosing a preset stores it and drops custom colours; auto removes their key', () => {
    state.customColors = { accent: '#ff0000' };
    globalThis.localStorage.setItem('orvel_custom_colors', '{"accent":"#ff0000"}');
    theme.applyTheme();
    choose('light');
    assert.equal(stored('orvel_theme'), 'light');
    assert.equal(stored('orvel_custom_colors'), null);
    assert.equal(root.getAttribute('data-theme'), 'light');
    state.customColors = { accent: '#00ff00' };
    theme.persistTheme();
    assert.equal(stored('orvel_custom_colors'), '{"accent":"#00ff00"}');
    choose('auto');
    assert.deepEqual(
      [state.currentTheme, state.customColors, stored('orvel_custom_colors')],
      ['auto', null, null],
    );
  });

  test('a picked colour shows at once and is stored when the pick is made', () => {
    $('themeText').value = '#ff0000';
    fire($('themeText'), 'input');
    assert.equal(state.customColors.textSecondary, '#ff000099');
    assert.equal(rootProperty('--text-main'), '#ff0000');
    assert.equal($('themeSelect').value, '__custom__');
    assert.equal(stored('orvel_custom_colors'), null);
    fire($('themeText'), 'change');
    assert.deepEqual(JSON.parse(stored('orvel_custom_colors')), {
      accent: $('themeAccent').value,
      bg: $('themeBg').value,
      text: '#ff0000',
      textSecondary: '#ff000099',
    });
  });

  test('the contrast buttons put the contrast colour of their picker in it', () => {
    for (const [picker, button, before, expected] of [
      ['themeAccent', 'accentContrastBtn', '#3b82f6', '#ffffff'],
      ['themeBg', 'bgContrastBtn', '#f5f5f7', '#000000'],
    ]) {
      $(picker).value = before;
      $(button).click();
      assert.equal($(picker).value, expected, button);
    }
    assert.equal(state.customColors.accent, '#ffffff');
    assert.equal(state.customColors.bg, '#000000');
  });

  test('saving a theme in auto mode records the dark base; choosing it leaves auto', () => {
    state.currentTheme = 'auto';
    window.prompt = () => '   ';
    $('saveThemeBtn').click();
    assert.equal(state.savedThemes.length, 0, 'a blank name cancels');
    window.prompt = () => '  Night  ';
    $('saveThemeBtn').click();
    assert.deepEqual(JSON.parse(stored('orvel_saved_themes')), [
      { name: 'Night', base: 'dark', css: null },
    ]);
    choose('__saved_0');
    assert.deepEqual([state.currentTheme, state.customColors], ['dark', null]);
  });

  test('reset returns to the dark preset without custom colours', () => {
    state.currentTheme = 'sunset';
    state.customColors = { accent: '#ff0000' };
    theme.persistTheme();
    $('resetThemeBtn').click();
    assert.deepEqual(
      [
        state.currentTheme,
        state.customColors,
        stored('orvel_theme'),
        stored('orvel_custom_colors'),
      ],
      ['dark', null, 'dark', null],
    );
  });
});

describe('loading the presets', () => {
  const cases = [
    [
      'the file',
      async () =>
        new Response(
          JSON.stringify({
            dark: { label: 'D', css: {} },
            ocean: { label: 'O', css: { bg: '#0a1628' } },
          }),
        ),
      ['dark', 'ocean'],
    ],
    [
      'a failed request',
      async () => {
        throw new TypeError('Failed to fetch');
      },
      Object.keys(BUILT_IN_THEMES),
    ],
    [
      'a missing file',
      async () => new Response('not found', { status: 404 }),
      Object.keys(BUILT_IN_THEMES),
    ],
    ['a damaged file', async () => new Response('{"dark":'), Object.keys(BUILT_IN_THEMES)],
    ['a file that is not a table', async () => new Response('[1,2]'), Object.keys(BUILT_IN_THEMES)],
  ];
  for (const [name, answer, ids] of cases) {
    test(`from ${name}`, async () => {
      globalThis.fetch = answer;
      state.currentTheme = 'ocean';
      await theme.loadThemes();
      assert.deepEqual(Object.keys(state.presetThemes), ids);
      assert.equal(state.currentTheme, ids.includes('ocean') ? 'ocean' : 'dark');
    });
  }

  test('a stored mode that names no loaded preset starts dark; bad preset colours are dropped', async () => {
    globalThis.fetch = async () =>
      new Response(
        JSON.stringify({ dark: { label: 'D', css: { bg: 'red; x', accent: '#00ff00' } } }),
      );
    state.currentTheme = 'forest';
    await theme.loadThemes();
    assert.equal(state.currentTheme, 'dark');
    assert.deepEqual(state.presetThemes.dark.css, { accent: '#00ff00' });
  });
});
