# fish completion for quarn-resolve: the options of `quarn-resolve --help`.
complete -c quarn-resolve -f
complete -c quarn-resolve -s h -l help -d 'Print the help and exit'
complete -c quarn-resolve -l version -d 'Print the version and exit'
complete -c quarn-resolve -l media-host -x -a '(__fish_print_hostnames)' -d 'Host name of the media server'
complete -c quarn-resolve -l code-page -x -a '936 950 949 932 1361 65001 1252 20127' -d 'Code page of pages and messages'
complete -c quarn-resolve -l json -d 'One JSON object per page URL'
complete -c quarn-resolve -l jobs -x -d 'Resolve up to N pages at once'
complete -c quarn-resolve -l download -d 'Download each media file too'
complete -c quarn-resolve -l output-dir -x -a '(__fish_complete_directories (commandline -ct))' -d 'Folder for the downloaded files'
complete -c quarn-resolve -l force -d 'Download a file again even when it is there'
complete -c quarn-resolve -l retries -x -d 'Retry a download up to N times'
complete -c quarn-resolve -l limit-rate -x -d 'At most RATE bytes per second a file'
complete -c quarn-resolve -l progress -x -a 'auto bar lines none' -d 'Progress on stderr'
