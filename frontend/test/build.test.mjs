// Staging of the asset tree: shipped libraries at local paths, icons under the
// page's names, fonts without outside addresses, repeatable output, clear failure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import crypto from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { bundlePageModules, iconMap, staticModuleGraph } from '../build.mjs';

const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildScript = path.join(frontendDir, 'build.mjs');

function stage() {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-stage-'));
  execFileSync(process.execPath, [buildScript, out], { stdio: 'pipe' });
  return out;
}

function treeDigest(dir) {
  const entries = [];
  const walk = (rel) => {
    for (const name of fs.readdirSync(path.join(dir, rel)).sort()) {
      const child = path.join(rel, name);
      if (fs.statSync(path.join(dir, child)).isDirectory()) walk(child);
      else
        entries.push(
          child +
            ':' +
            crypto
              .createHash('sha256')
              .update(fs.readFileSync(path.join(dir, child)))
              .digest('hex'),
        );
    }
  };
  walk('');
  return entries;
}

let staged;
before(() => {
  staged = stage();
});
after(() => fs.rmSync(staged, { recursive: true, force: true }));

test('staged tree carries the page, the libraries and every icon name', () => {
  const out = staged;
  for (const rel of [
    'index.html',
    'vendor/dash.all.min.js',
    'vendor/franc.js',
    'vendor/vconsole.min.js',
    'fonts/inter.css',
    'fonts/zain.css',
    'fonts/material-symbols-outlined.css',
  ]) {
    assert.ok(fs.existsSync(path.join(out, rel)), rel);
  }
  assert.equal(
    fs.existsSync(path.join(out, 'scripts/README.md')),
    false,
    'developer notes are not staged',
  );
  const pageNames = [
    'play',
    'pause',
    'heart',
    'heart-fill',
    'queue',
    'download',
    'add-to-playlist',
    'volume',
    'wifi',
    'user',
    'x-circle',
    'chevron-down',
    'arrow-left',
    'home',
    'search',
    'recents',
    'library',
    'settings',
    'donate',
    'changelog',
    'mobile',
    'credits',
    'play-now',
    'play-next',
    'add',
    'trash',
    'share',
    'grip',
  ];
  for (const name of pageNames) {
    assert.ok(iconMap[name], `icon map lacks ${name}`);
    for (const dir of ['icons', 'styles/icons']) {
      const svg = fs.readFileSync(path.join(out, dir, `${name}.svg`), 'utf8');
      assert.match(svg, /^<svg[\s\S]*<\/svg>\n$/, `${dir}/${name}.svg`);
    }
  }
  assert.match(
    fs.readFileSync(path.join(out, 'icons/heart-fill.svg'), 'utf8'),
    /fill="currentColor"/,
  );
  assert.match(fs.readFileSync(path.join(out, 'icons/heart.svg'), 'utf8'), /fill="none"/);
});

test('font sheets point only at staged woff2 files', () => {
  const out = staged;
  for (const sheet of ['inter.css', 'zain.css', 'material-symbols-outlined.css']) {
    const css = fs.readFileSync(path.join(out, 'fonts', sheet), 'utf8');
    const urls = [...css.matchAll(/url\(["']?([^"')]+)["']?\)/g)].map((m) => m[1]);
    assert.ok(urls.length > 0, sheet);
    for (const url of urls) {
      assert.doesNotMatch(url, /^(https?:)?\/\//, `${sheet} names ${url}`);
      assert.match(url, /\.woff2$/);
      assert.ok(fs.existsSync(path.join(out, 'fonts', url)), `${sheet}: ${url} not staged`);
    }
  }
  const inter = fs.readFileSync(path.join(out, 'fonts/inter.css'), 'utf8');
  for (const weight of [400, 500, 600, 700, 800])
    assert.match(inter, new RegExp(`font-weight: ${weight};`));
});

test('bundled language identifier defines a global franc answering ISO 639-3 codes', () => {
  const out = staged;
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(out, 'vendor/franc.js'), 'utf8'), context);
  assert.equal(typeof context.franc, 'function');
  assert.equal(
    context.franc('Alle menschen sind frei und gleich an Würde und Rechten geboren.'),
    'deu',
  );
  assert.equal(context.franc('ok'), 'und');
});

test('two stagings are identical and a rerun drops stale files', () => {
  const first = stage();
  const second = stage();
  try {
    assert.deepEqual(treeDigest(first), treeDigest(second));
    fs.writeFileSync(path.join(first, 'stale.txt'), 'old');
    execFileSync(process.execPath, [buildScript, first], { stdio: 'pipe' });
    assert.ok(!fs.existsSync(path.join(first, 'stale.txt')));
  } finally {
    fs.rmSync(first, { recursive: true, force: true });
    fs.rmSync(second, { recursive: true, force: true });
  }
});

test('refuses bad output folders and a missing node_modules', () => {
  const cases = [
    { name: 'no argument', args: [], message: /usage/ },
    { name: 'the sources', args: [frontendDir], message: /overlaps/ },
    { name: 'inside public', args: [path.join(frontendDir, 'public', 'x')], message: /overlaps/ },
    { name: 'filesystem root', args: ['/'], message: /refusing/ },
  ];
  for (const { name, args, message } of cases) {
    const run = spawnSync(process.execPath, [buildScript, ...args], { encoding: 'utf8' });
    assert.notEqual(run.status, 0, name);
    assert.match(run.stderr, message, name);
  }
  // A copy of the script in a folder without node_modules.
  const bare = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-bare-'));
  try {
    fs.mkdirSync(path.join(bare, 'public'));
    fs.writeFileSync(path.join(bare, 'public', 'index.html'), '<html></html>');
    fs.copyFileSync(buildScript, path.join(bare, 'build.mjs'));
    const run = spawnSync(
      process.execPath,
      [path.join(bare, 'build.mjs'), path.join(bare, 'out')],
      { encoding: 'utf8' },
    );
    assert.equal(run.status, 1);
    assert.match(run.stderr, /node_modules is missing; run "npm ci"/);
    assert.ok(!fs.existsSync(path.join(bare, 'out')));
  } finally {
    fs.rmSync(bare, { recursive: true, force: true });
  }
});

function writeTree(files) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-graph-'));
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(tree, rel)), { recursive: true });
    fs.writeFileSync(path.join(tree, rel), text);
  }
  return tree;
}

test('the page asks at once for its one bundle of modules, and every module keeps its address', () => {
  const html = fs.readFileSync(path.join(staged, 'index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map(
    ([, href]) => href,
  );
  assert.deepEqual(preloaded, ['scripts/app.js', 'scripts/analytics.js']);
  assert.ok(
    html.indexOf('modulepreload') > html.indexOf('styles/style.css'),
    'the style sheet is asked for first',
  );
  for (const rel of staticModuleGraph(path.join(frontendDir, 'public'), [
    'scripts/analytics.js',
    'scripts/app.js',
  ])) {
    if (rel === 'scripts/app.js') continue;
    assert.match(
      fs.readFileSync(path.join(staged, rel), 'utf8'),
      /^import (\{ module_\w+ as bundled \} from )?"(\.\.\/)*(\.\/)?app\.js";\n/,
      rel,
    );
  }
});

test('modules reached through their own address and through the bundle are one instance, run once in load order', async () => {
  const files = {
    'first.js': "globalThis.loadOrder.push('first');\nexport const fromFirst = 1;\n",
    'main.js':
      "import { bump } from './lib/shared.js';\nimport './lib/side.js';\nimport { later } from './lib/other.js';\n" +
      "globalThis.loadOrder.push('main');\nbump();\nexport const fromMain = () => later();\n",
    'lib/shared.js':
      "globalThis.loadOrder.push('shared');\nexport const record = { bumps: 0 };\nexport function bump() { record.bumps += 1; }\n",
    'lib/side.js':
      "import { record } from './shared.js';\nglobalThis.loadOrder.push('side:' + record.bumps);\n",
    'lib/other.js':
      "import { record } from './shared.js';\nimport describe from './named.js';\n" +
      "globalThis.loadOrder.push('other');\nexport const later = () => record.bumps;\nexport const described = describe;\n",
    'lib/named.js':
      "export default function describe() { return 'default export'; }\nexport const alsoNamed = true;\n",
  };
  const native = writeTree(files);
  const bundled = writeTree(files);
  try {
    globalThis.loadOrder = [];
    await import(path.join(native, 'first.js'));
    await import(path.join(native, 'main.js'));
    const nativeOrder = globalThis.loadOrder;

    const entries = ['first.js', 'main.js'];
    await bundlePageModules(bundled, entries, staticModuleGraph(bundled, entries), {
      sourceMap: false,
    });
    globalThis.loadOrder = [];
    await import(path.join(bundled, 'first.js'));
    const main = await import(path.join(bundled, 'main.js'));
    assert.deepEqual(globalThis.loadOrder, nativeOrder);
    assert.deepEqual(nativeOrder, ['first', 'shared', 'side:0', 'other', 'main']);

    const shared = await import(path.join(bundled, 'lib/shared.js'));
    assert.equal(
      shared.record,
      main.module_lib_shared.record,
      'one record, whichever address reached it',
    );
    shared.bump();
    assert.equal(main.fromMain(), 2, 'the bundle sees the bump made through the address');
    assert.deepEqual(Object.keys(await import(path.join(bundled, 'lib/other.js'))).sort(), [
      'described',
      'later',
    ]);
    const named = await import(path.join(bundled, 'lib/named.js'));
    assert.equal(named.default, main.module_lib_named.default, 'a default export too');
    assert.equal(named.default(), 'default export');
    assert.equal(globalThis.loadOrder.length, nativeOrder.length, 'nothing ran twice');
  } finally {
    delete globalThis.loadOrder;
    fs.rmSync(native, { recursive: true, force: true });
    fs.rmSync(bundled, { recursive: true, force: true });
  }
});

test('a module whose exports a re-export could not follow stops the build with its name', () => {
  const cases = [
    ['export let', 'export let count = 0;\nexport function more() { count += 1; }\n'],
    ['export *', "export * from './other.js';\n"],
  ];
  for (const [name, text] of cases) {
    const tree = writeTree({
      'main.js': "import './lib/moving.js';\n",
      'lib/moving.js': text,
      'lib/other.js': 'export const x = 1;\n',
    });
    try {
      const run = spawnSync(
        process.execPath,
        [
          '--input-type=module',
          '-e',
          `import { bundlePageModules } from ${JSON.stringify(buildScript)};\n` +
            `await bundlePageModules(${JSON.stringify(tree)}, ['main.js'], ['main.js', 'lib/moving.js'], { sourceMap: false });`,
        ],
        { encoding: 'utf8' },
      );
      assert.equal(run.status, 1, name);
      assert.match(
        run.stderr,
        /lib\/moving\.js: ".*" cannot be re-exported from the page bundle/,
        name,
      );
      assert.equal(
        fs.readFileSync(path.join(tree, 'lib/moving.js'), 'utf8'),
        text,
        `${name}: the module is left as it was`,
      );
    } finally {
      fs.rmSync(tree, { recursive: true, force: true });
    }
  }
});

test('the static module graph follows the import forms the page uses', () => {
  // The import forms the page's modules use, and those that must stay out.
  const tree = writeTree({
    'entry.js':
      "import { a } from './a.js';\nimport './side.js';\nimport {\n  b,\n  c,\n} from './lib/b.js';\n" +
      "// import './commented.js';\n/* import './blocked.js'; */\nconst later = () => import('./lazy.js');\nexport { d } from './d.js';\n",
    'a.js': 'export const a = \'import "./not-a-module.js"\';\n',
    'side.js': "import { a } from './a.js';\n",
    'lib/b.js': "import * as up from '../a.js';\nexport const b = 1, c = 2;\n",
    'd.js': 'export const d = 4;\n',
    'lazy.js': '',
  });
  try {
    assert.deepEqual(staticModuleGraph(tree, ['entry.js']), [
      'entry.js',
      'a.js',
      'side.js',
      'lib/b.js',
      'd.js',
    ]);
  } finally {
    fs.rmSync(tree, { recursive: true, force: true });
  }
});

test('the text font is asked for with the style sheets, at the addresses its style sheet names', () => {
  const html = fs.readFileSync(path.join(staged, 'index.html'), 'utf8');
  const preloads = [
    ...html.matchAll(
      /<link rel="preload" href="([^"]+)" as="font" type="font\/woff2" crossorigin>/g,
    ),
  ].map(([, href]) => href);
  const fontSheet = fs.readFileSync(path.join(staged, 'fonts', 'inter.css'), 'utf8');
  const latin = [...fontSheet.matchAll(/url\(\.\/(inter\/inter-latin-\d+-normal\.woff2)\)/g)].map(
    ([, rel]) => `fonts/${rel}`,
  );
  // A preload the style sheet does not name would be a second download, not the font the page uses.
  assert.deepEqual(preloads.sort(), [...new Set(latin)].sort());
  for (const rel of preloads) assert.ok(fs.existsSync(path.join(staged, rel)), `${rel} is staged`);
  assert.ok(
    html.indexOf('rel="preload"') > html.indexOf('styles/style.css'),
    'after the style sheet',
  );
  assert.ok(html.indexOf('rel="preload"') < html.indexOf('modulepreload'), 'before the modules');
});
