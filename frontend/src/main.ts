import { mount } from 'svelte';
import App from './App.svelte';
import { installErrorReports } from './lib/reportErrors';
import { applyTheme, storedTheme } from './lib/themes';
import './styles/themes.css';
import './styles/base.css';

installErrorReports();
const target = document.getElementById('app');
if (!target) throw new Error('#app element not found');
// The first frame already has the user's colours.
applyTheme(storedTheme());
mount(App, { target });
