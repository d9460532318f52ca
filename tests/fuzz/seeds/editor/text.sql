Select Name, Area /* площадь */
From "Участки" -- comment
Where Area > 1.5e3 And Name Like "a%"
<xml attr="v"><!-- c --></xml>
