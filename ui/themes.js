'use strict';
// The eight looks: their palettes in light and dark, fonts, corner radius and
// flags; the accent colours and the state colours shared by every look.

var VekraThemes = (function () {
  var INTER = '"Inter Variable", Inter, -apple-system, system-ui, sans-serif';
  var MAC = '-apple-system, BlinkMacSystemFont, "SF Pro Text", system-ui, sans-serif';
  function P(frame, content) { return { frame: frame, content: content }; }

  var VEKRA_WALL_L = 'radial-gradient(at 12% 8%,rgba(91,75,219,.16) 0,transparent 42%),radial-gradient(at 88% 92%,rgba(255,121,198,.14) 0,transparent 40%),' +
    'radial-gradient(at 70% 20%,rgba(255,255,255,.9) 0,transparent 35%),radial-gradient(at 30% 75%,rgba(91,75,219,.08) 0,transparent 45%),linear-gradient(160deg,#F6F4FD,#EEEAF9 55%,#F3F1FB)';
  var VEKRA_WALL_D = 'radial-gradient(at 12% 8%,rgba(156,144,255,.22) 0,transparent 42%),radial-gradient(at 88% 92%,rgba(255,121,198,.14) 0,transparent 40%),' +
    'radial-gradient(at 70% 20%,rgba(79,232,176,.10) 0,transparent 35%),linear-gradient(160deg,#1F1850,#160F3E 55%,#1C1645)';

  var T = {
    vekra: {
      name: 'Vekra', line: 'Our own look', font: INTER, radius: 16,
      light: P({ frame: '#F3F1FB', frame2: '#E9E6F7', fg: '#1C1645', muted: '#5B5876', line: '#DCD8EE', go: '#5B4BDB', gofg: '#FFFFFF', navsel: 'rgba(91,75,219,.12)', url: '#FFFFFF', urlline: '#DCD8EE', wall: VEKRA_WALL_L },
        { bg: '#F5F4FB', panel: '#FFFFFF', panel2: '#F0EEF9', fg: '#1C1645', muted: '#5B5876', line: '#DCD8EE', 'line-soft': '#EAE7F5', track: '#E7E4F3', hover: '#F3F1FB', sel: '#ECE8FF', chart: '#5B4BDB', link: '#3B3BD6' }),
      dark: P({ frame: '#1C1645', frame2: '#261F58', fg: '#F1EFFF', muted: '#B3ADDB', line: '#3A3277', go: '#4FE8B0', gofg: '#0B2A20', navsel: 'rgba(255,255,255,.09)', url: '#241F55', urlfg: '#F1EFFF', urlline: '#3A3277', wall: VEKRA_WALL_D },
        { bg: '#120F2B', panel: '#1C1845', panel2: '#241F55', fg: '#F1EFFF', muted: '#B3ADDB', line: '#3A3277', 'line-soft': '#2C2662', track: '#2E2866', hover: '#241F55', sel: '#2F2870', chart: '#9C90FF', link: '#A9B6FF' }),
    },
    marble: {
      name: 'Vekra Marble', line: 'Our own look, see-through', font: INTER, radius: 16, glass: true,
      light: P({ frame: 'rgba(250,248,255,.58)', frame2: 'rgba(255,255,255,.44)', fg: '#1C1645', muted: '#57537A', line: 'rgba(255,255,255,.7)', go: '#5B4BDB', gofg: '#FFFFFF', navsel: 'rgba(91,75,219,.12)', url: 'rgba(255,255,255,.78)', urlfg: '#1C1645', urlline: 'rgba(91,75,219,.18)' },
        { solid: '#FAF9FF', bg: 'rgba(255,255,255,.24)', panel: 'rgba(255,255,255,.7)', panel2: 'rgba(255,255,255,.52)', fg: '#1C1645', muted: '#57537A', line: 'rgba(40,30,110,.11)', 'line-soft': 'rgba(40,30,110,.06)', track: 'rgba(40,30,110,.08)', hover: 'rgba(91,75,219,.07)', sel: 'rgba(91,75,219,.13)', chart: '#5B4BDB', link: '#3B3BD6' }),
      dark: P({ frame: 'rgba(22,16,58,.52)', frame2: 'rgba(36,29,85,.42)', fg: '#F1EFFF', muted: '#BDB7E6', line: 'rgba(190,180,255,.16)', go: '#4FE8B0', gofg: '#0B2A20', navsel: 'rgba(255,255,255,.09)', url: 'rgba(255,255,255,.08)', urlfg: '#F1EFFF', urlline: 'rgba(190,180,255,.18)' },
        { solid: '#1A1542', bg: 'rgba(12,9,34,.34)', panel: 'rgba(30,24,74,.56)', panel2: 'rgba(42,34,96,.48)', fg: '#F1EFFF', muted: '#BDB7E6', line: 'rgba(190,180,255,.15)', 'line-soft': 'rgba(190,180,255,.08)', track: 'rgba(255,255,255,.10)', hover: 'rgba(255,255,255,.06)', sel: 'rgba(156,144,255,.20)', chart: '#9C90FF', link: '#A9B6FF' }),
    },
    macos: {
      name: 'macOS', line: 'Like a Mac app', font: MAC, radius: 10, platform: 'Mac',
      light: P({ frame: '#E8E8EC', fg: '#1D1D1F', muted: '#6E6E73', line: '#D2D2D7', go: '#007AFF', gofg: '#FFFFFF', navsel: 'rgba(0,0,0,.08)', url: '#FFFFFF', urlline: '#D2D2D7', wall: 'linear-gradient(135deg,#DCE8FF 0%,#EADFF7 40%,#FFE3EC 75%,#DFF3F0 100%)' },
        { bg: '#F5F5F7', panel: '#FFFFFF', panel2: '#F2F2F7', fg: '#1D1D1F', muted: '#6E6E73', line: '#D2D2D7', 'line-soft': '#E5E5EA', track: '#E5E5EA', hover: '#F2F2F7', sel: '#E1EDFF', chart: '#007AFF', link: '#0066CC' }),
      dark: P({ frame: '#2B2A2F', fg: '#F5F5F7', muted: '#98989D', line: '#3A3A3C', go: '#0A84FF', gofg: '#FFFFFF', navsel: 'rgba(255,255,255,.10)', url: '#3A3A3C', urlline: '#48484A', wall: 'linear-gradient(135deg,#1B2340 0%,#2A1F3D 40%,#3A2030 75%,#1B2E33 100%)' },
        { bg: '#1E1E1E', panel: '#2C2C2E', panel2: '#3A3A3C', fg: '#F5F5F7', muted: '#98989D', line: '#3A3A3C', 'line-soft': '#2F2F31', track: '#3A3A3C', hover: '#333336', sel: '#1C3A5E', chart: '#0A84FF', link: '#4DA3FF' }),
    },
    glass: {
      name: 'Liquid Glass', line: 'Like macOS 26', font: MAC, radius: 18, glass: true,
      light: P({ frame: 'rgba(250,250,252,.62)', frame2: 'rgba(255,255,255,.48)', fg: '#1D1D1F', muted: '#55555D', line: 'rgba(255,255,255,.65)', go: '#007AFF', gofg: '#FFFFFF', navsel: 'rgba(0,0,0,.07)', url: 'rgba(255,255,255,.75)', urlline: 'rgba(255,255,255,.9)' },
        { solid: '#F7F8FB', bg: 'rgba(255,255,255,.26)', panel: 'rgba(255,255,255,.74)', panel2: 'rgba(255,255,255,.56)', fg: '#1D1D1F', muted: '#55555D', line: 'rgba(0,0,0,.08)', 'line-soft': 'rgba(0,0,0,.05)', track: 'rgba(0,0,0,.08)', hover: 'rgba(255,255,255,.55)', sel: 'rgba(0,122,255,.14)', chart: '#007AFF', link: '#0066CC' }),
      dark: P({ frame: 'rgba(28,28,34,.55)', frame2: 'rgba(40,40,48,.45)', fg: '#F5F5F7', muted: '#A1A1AA', line: 'rgba(255,255,255,.14)', go: '#0A84FF', gofg: '#FFFFFF', navsel: 'rgba(255,255,255,.10)', url: 'rgba(255,255,255,.12)', urlfg: '#F5F5F7', urlline: 'rgba(255,255,255,.18)' },
        { solid: '#17181E', bg: 'rgba(20,20,26,.30)', panel: 'rgba(44,44,52,.55)', panel2: 'rgba(60,60,70,.45)', fg: '#F5F5F7', muted: '#A1A1AA', line: 'rgba(255,255,255,.10)', 'line-soft': 'rgba(255,255,255,.06)', track: 'rgba(255,255,255,.10)', hover: 'rgba(255,255,255,.08)', sel: 'rgba(10,132,255,.22)', chart: '#0A84FF', link: '#4DA3FF' }),
    },
    windows: {
      name: 'Windows 11', line: 'Like a Windows app', font: '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif', radius: 8, platform: 'Win',
      light: P({ frame: '#F3F3F3', fg: '#1A1A1A', muted: '#5D5D5D', line: '#E5E5E5', go: '#005FB8', gofg: '#FFFFFF', navsel: 'rgba(0,0,0,.06)', url: '#FFFFFF', urlline: '#E5E5E5' },
        { bg: '#F9F9F9', panel: '#FFFFFF', panel2: '#F6F6F6', fg: '#1A1A1A', muted: '#5D5D5D', line: '#E5E5E5', 'line-soft': '#EDEDED', track: '#E5E5E5', hover: '#F5F5F5', sel: '#E0EEF9', chart: '#0067C0', link: '#005FB8' }),
      dark: P({ frame: '#202020', fg: '#FFFFFF', muted: '#C5C5C5', line: '#3A3A3A', go: '#60CDFF', gofg: '#000000', navsel: 'rgba(255,255,255,.08)', url: '#2D2D2D', urlline: '#3A3A3A' },
        { bg: '#272727', panel: '#2D2D2D', panel2: '#323232', fg: '#FFFFFF', muted: '#C5C5C5', line: '#3B3B3B', 'line-soft': '#333333', track: '#3B3B3B', hover: '#323232', sel: '#1F3A52', chart: '#60CDFF', link: '#60CDFF' }),
    },
    gnome: {
      name: 'Linux', line: 'Fedora, Ubuntu and most Linux distributions', font: '"Adwaita Sans", "Inter Variable", Inter, Cantarell, system-ui, sans-serif', radius: 12, platform: 'Linux',
      light: P({ frame: '#EBEBED', fg: '#333338', muted: '#6E6E73', line: '#DEDDE2', go: '#3584E4', gofg: '#FFFFFF', navsel: 'rgba(0,0,6,.08)', url: '#FFFFFF', urlline: '#DEDDE2' },
        { bg: '#FAFAFB', panel: '#FFFFFF', panel2: '#F2F2F4', fg: '#333338', muted: '#6E6E73', line: '#DEDDE2', 'line-soft': '#EBEBED', track: '#E6E6EA', hover: '#F0F0F3', sel: '#DCE8FA', chart: '#3584E4', link: '#1C71D8' }),
      dark: P({ frame: '#2E2E32', fg: '#FFFFFF', muted: '#A9A9AE', line: '#3D3D42', go: '#3584E4', gofg: '#FFFFFF', navsel: 'rgba(255,255,255,.08)', url: '#38383D', urlline: '#45454A' },
        { bg: '#222226', panel: '#2E2E32', panel2: '#38383D', fg: '#FFFFFF', muted: '#A9A9AE', line: '#3D3D42', 'line-soft': '#333338', track: '#3D3D42', hover: '#333338', sel: '#23395A', chart: '#78AEED', link: '#78AEED' }),
    },
    terminal: {
      name: 'Terminal', line: 'Green phosphor, 1983', font: 'ui-monospace, "SF Mono", Menlo, "Cascadia Mono", Consolas, "DejaVu Sans Mono", monospace', radius: 0, square: true,
      light: P({ frame: '#ECE8DA', frame2: '#E2DDCC', fg: '#1F1A14', muted: '#5E5646', line: '#1F1A14', go: '#1F1A14', gofg: '#F4F1E6', navsel: 'rgba(31,26,20,.10)', url: '#FFFDF6', urlline: '#1F1A14' },
        { bg: '#F4F1E6', panel: '#FFFDF6', panel2: '#ECE8DA', fg: '#1F1A14', muted: '#5E5646', line: '#1F1A14', 'line-soft': '#CFC9B6', track: '#DCD6C3', hover: '#ECE8DA', sel: '#E2DDCC', chart: '#1F1A14', link: '#1F5FBF' }),
      dark: P({ frame: '#000000', frame2: '#071009', fg: '#5CF28B', muted: '#3DB866', line: '#1E5A32', go: '#5CF28B', gofg: '#000000', navsel: 'rgba(92,242,139,.14)', url: '#000000', urlfg: '#5CF28B', urlline: '#5CF28B' },
        { bg: '#000000', panel: '#000000', panel2: '#07140B', fg: '#5CF28B', muted: '#3DB866', line: '#1E5A32', 'line-soft': '#143D22', track: '#143D22', hover: '#0B1F11', sel: '#123A1F', chart: '#5CF28B', link: '#8CF0FF' }),
    },
    contrast: {
      name: 'High Contrast', line: 'For low vision and bright rooms', font: 'system-ui, -apple-system, sans-serif', radius: 4,
      light: P({ frame: '#FFFFFF', fg: '#000000', muted: '#1A1A1A', line: '#000000', go: '#000000', gofg: '#FFFFFF', navsel: '#FFFF99', url: '#FFFFFF', urlline: '#000000' },
        { bg: '#FFFFFF', panel: '#FFFFFF', panel2: '#FFFFFF', fg: '#000000', muted: '#1A1A1A', line: '#000000', 'line-soft': '#000000', track: '#BBBBBB', hover: '#FFFF99', sel: '#FFFF99', chart: '#0000CC', link: '#0000CC' }),
      dark: P({ frame: '#000000', fg: '#FFFFFF', muted: '#F0F0F0', line: '#FFFFFF', go: '#FFFF00', gofg: '#000000', navsel: '#333333', url: '#000000', urlline: '#FFFFFF' },
        { bg: '#000000', panel: '#000000', panel2: '#000000', fg: '#FFFFFF', muted: '#F0F0F0', line: '#FFFFFF', 'line-soft': '#FFFFFF', track: '#555555', hover: '#333333', sel: '#333333', chart: '#7FD4FF', link: '#7FD4FF' }),
    },
  };
  var ORDER = ['vekra', 'marble', 'macos', 'glass', 'windows', 'gnome', 'terminal', 'contrast'];

  var ACCENTS = {
    violet: ['#5B4BDB', '#9C90FF'], plum: ['#8E3FB0', '#C38BF0'], blue: ['#0A6CFF', '#4C9BFF'],
    teal: ['#0E8A8A', '#3CC6C6'], green: ['#2F9E5B', '#5FD38D'], graphite: ['#5C5C66', '#A4A4AE'],
  };
  var STATE = {
    light: { fail: '#B4233F', failbg: '#FBE7EB', failfg: '#9A1D36', review: '#E8761E', reviewbg: '#FDEBDD', reviewfg: '#9A4A0C', ok: '#13794A', okbg: '#E4F4EA', okfg: '#0F5F3A' },
    dark: { fail: '#E8506E', failbg: 'rgba(232,80,110,.16)', failfg: '#FF9DB0', review: '#FB923C', reviewbg: 'rgba(251,146,60,.16)', reviewfg: '#FDBA74', ok: '#4ADE80', okbg: 'rgba(74,222,128,.16)', okfg: '#9BF0B9' },
  };
  var DEFAULT = { theme: 'marble', mode: 'system', accent: 'theme' };

  function clean(s) {
    if (!s || typeof s !== 'object' || !Object.prototype.hasOwnProperty.call(T, s.theme)) return { theme: DEFAULT.theme, mode: DEFAULT.mode, accent: DEFAULT.accent };
    return {
      theme: s.theme,
      mode: s.mode === 'light' || s.mode === 'dark' || s.mode === 'system' ? s.mode : DEFAULT.mode,
      accent: s.accent && (s.accent === 'theme' || ACCENTS[s.accent]) ? s.accent : 'theme',
    };
  }
  function load() {
    var raw = null;
    try { raw = window.localStorage.getItem('vekra-design'); } catch (e) { raw = null; }
    var s = null;
    try { s = raw ? JSON.parse(raw) : null; } catch (e) { s = null; }
    var moved = false;
    try { moved = window.localStorage.getItem('vekra-look-d185') === '1'; } catch (e) { moved = true; }
    if (!moved) {
      if (s && s.theme === 'vekra') { s.theme = 'marble'; save(clean(s)); }
      try { window.localStorage.setItem('vekra-look-d185', '1'); } catch (e) { /* retried next start */ }
    }
    return clean(s);
  }
  function save(state) {
    try { window.localStorage.setItem('vekra-design', JSON.stringify(clean(state))); return true; } catch (e) { return false; }
  }
  function systemDark() {
    try { return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches); } catch (e) { return false; }
  }
  function isDark(state) { state = clean(state); return state.mode === 'dark' || (state.mode === 'system' && systemDark()); }
  function copy(o) { var r = {}; for (var k in o) if (Object.prototype.hasOwnProperty.call(o, k)) r[k] = o[k]; return r; }
  function resolve(state, dark) {
    state = clean(state);
    var look = T[state.theme] || T.vekra;
    if (dark === undefined) dark = isDark(state);
    var pal = dark ? look.dark : look.light;
    var values = { frame: copy(pal.frame), content: copy(pal.content) };
    var a = ACCENTS[state.accent];
    if (a) {
      values.frame.go = dark ? a[1] : a[0];
      values.frame.gofg = dark ? '#0B0B12' : '#FFFFFF';
      values.content.chart = dark ? a[1] : a[0];
    }
    return { look: state.theme, dark: dark, values: values };
  }
  function thisComputer() {
    var ua = typeof navigator !== 'undefined' ? String(navigator.userAgent || '') : '';
    for (var i = 0; i < ORDER.length; i++) { var p = T[ORDER[i]].platform; if (p && ua.indexOf(p) >= 0) return ORDER[i]; }
    return null;
  }

  return { T: T, ORDER: ORDER, ACCENTS: ACCENTS, STATE: STATE, DEFAULT: DEFAULT, clean: clean, load: load, save: save, isDark: isDark, resolve: resolve, thisComputer: thisComputer };
})();
K.provide('VekraThemes', VekraThemes);
