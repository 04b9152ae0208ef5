// ---------------------------------------------------------------- start

wire();
go('welcome');
if (!window.ipc) sample.start();
send('ready');
