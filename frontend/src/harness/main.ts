// The controls' test page: one control of the editor kit, in the real page, against the real core.
import { mount } from 'svelte';
import { i18n, isUiLanguage } from '../lib/i18n';
import { startRouter } from '../lib/router';
import { referenceStore } from '../lib/stores/reference';
import { importConfigStore } from '../lib/stores/libraryConfig';
import { applyTheme } from '../lib/themes';
import '../styles/themes.css';
import '../styles/base.css';
import Harness from './Harness.svelte';

const params = new URL(location.href).searchParams;
const theme = params.get('theme');
applyTheme(theme === 'light' || theme === 'wood' || theme === 'darkwood' ? theme : 'dark');
const lang = params.get('lang');
if (isUiLanguage(lang)) i18n.setLocale(lang);
startRouter(window);

const target = document.getElementById('app');
if (!target) throw new Error('#app element not found');
await Promise.allSettled([referenceStore.load(), importConfigStore.load()]);
mount(Harness, { target });
