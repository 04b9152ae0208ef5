// ---------------------------------------------------------------- start

wire();
startLanguage();
go('welcome');
if (!window.ipc) sample.start();
send('ready');
