-- A profile module without any hook.
return linkmodem
