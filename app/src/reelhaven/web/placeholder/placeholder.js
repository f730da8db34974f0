// Shows that the page reaches the core through whichever host serves it.
const line = document.getElementById('core');
fetch('./invoke/get_settings', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' })
  .then(async (r) => {
    line.textContent = r.ok ? 'The core answers.' : 'The core answered: ' + (await r.text());
  })
  .catch((e) => {
    line.textContent = 'The core could not be reached: ' + e;
  });
